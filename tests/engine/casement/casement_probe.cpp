// A small program on casement alone, for the process-level tests: it opens
// one window the way the application does and reports on standard output.
//   --url=URL --profile=DIR --arg=SWITCH (repeatable) --engine=PATH
//   --headless --no-window --close-after-load --press-f12
// Output lines: "ready", "engine-pid N", "viewport WxH", "message BODY",
// "devtools-open N", "viewport-after WxH" (after --press-f12: tools still open 3 s later).
#include <casement/app.hpp>
#include <casement/chromium/devtools.hpp>
#include <casement/fatal.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void report_viewport(casement::WebView& view, std::string label, std::function<void()> then = nullptr) {
    view.evaluate_with_result("innerWidth + 'x' + innerHeight", [label, then](casement::Result<std::string> size) {
        say(label + (size ? nlohmann::json::parse(*size).get<std::string>() : size.error().message));
        if (then) then();
    });
}

// Presses F12 as a user would, then reports how many developer-tools
// windows are open a while later. Without casement's guard, Chromium keeps one open.
void open_devtools_and_count(casement::App& app, casement::WebView& view) {
    for (const char* type : {"rawKeyDown", "keyUp"})
        casement::chromium::devtools_call(view, "Input.dispatchKeyEvent",
                                          {{"type", type}, {"key", "F12"}, {"code", "F12"},
                                           {"windowsVirtualKeyCode", 123}, {"nativeVirtualKeyCode", 123}},
                                          nullptr);
    app.loop().post_after(std::chrono::seconds(3), [shared = view.shared()] {
        casement::chromium::devtools_call(
            *shared, "Target.getTargets", nlohmann::json::object(),
            [shared](casement::Result<nlohmann::json> reply) {
                int open = 0;
                if (reply)
                    for (const auto& target : reply->value("targetInfos", nlohmann::json::array()))
                        if (target.value("url", "").starts_with("devtools://")) ++open;
                say("devtools-open " + std::to_string(open));
                // Docked tools shrink the page while open; closed, the page gets its size back.
                report_viewport(*shared, "viewport-after ", [shared] { casement::chromium::close_window(*shared); });
            },
            true);
    });
}

}  // namespace

int main(int argc, char** argv) {
    casement::AppOptions options;
    std::string url = "about:blank";
    bool create = true, close_after_load = false, press_f12 = false;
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
        else if (arg == "--press-f12") press_f12 = true;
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
        setup.on_message = [&running, close_after_load, press_f12](casement::WebView& view, casement::HostMessage message) {
            if (message.body == "loaded") {
                say("engine-pid " + std::to_string(casement::chromium::engine_pid(running)));
                report_viewport(view, "viewport ", [&running, press_f12, shared = view.shared()] {
                    if (press_f12) open_devtools_and_count(running, *shared);
                });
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
