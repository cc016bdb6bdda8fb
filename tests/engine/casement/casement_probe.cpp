// A small program on casement alone, for the process-level tests: it opens
// one window the way the application does and reports on standard output.
//   --url=URL --profile=DIR --arg=SWITCH (repeatable) --engine=PATH
//   --headless --no-window --close-after-load
// Output lines: "ready", "engine-pid N", "message BODY".
#include <casement/app.hpp>
#include <casement/chromium/devtools.hpp>
#include <casement/fatal.hpp>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    casement::AppOptions options;
    std::string url = "about:blank";
    bool create = true, close_after_load = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view prefix) { return std::string(arg.substr(prefix.size())); };
        if (arg.starts_with("--url=")) url = value("--url=");
        else if (arg.starts_with("--profile=")) options.engine.data_folder = value("--profile=");
        else if (arg.starts_with("--arg=")) options.engine.browser_args.push_back(value("--arg="));
        else if (arg.starts_with("--engine=")) options.engine_executable = value("--engine=");
        else if (arg == "--headless") options.headless = true;
        else if (arg == "--no-window") create = false;
        else if (arg == "--close-after-load") close_after_load = true;
    }
    auto app = casement::App::create(options);
    if (!app) casement::fatal(app.error().message);

    int status = (*app)->run([&](casement::App& running) -> casement::Result<void> {
        say("ready");
        if (!create) {
            say("engine-pid " + std::to_string(casement::chromium::engine_pid(running)));
            return {};
        }
        casement::WindowOptions window;
        window.label = "main";
        window.title = "Probe";
        window.width = 1280;
        window.height = 800;
        casement::WebViewSetup setup;
        setup.label = "main";
        setup.start_url = url;
        setup.init_scripts = {{"addEventListener('load', () => __CASEMENT_HOST__.postMessage('loaded'));",
                               casement::ScriptFrames::main_frame_only}};
        setup.on_message = [&running, close_after_load](casement::WebView& view, casement::HostMessage message) {
            if (message.body == "loaded") {
                say("engine-pid " + std::to_string(casement::chromium::engine_pid(running)));
                if (close_after_load) casement::chromium::close_window(view);
            }
            say("message " + message.body);
        };
        auto created = running.create_window(window, std::move(setup));
        if (!created) return std::unexpected(created.error());
        return {};
    });
    return status;
}
