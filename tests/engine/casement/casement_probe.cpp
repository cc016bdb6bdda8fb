// A small program on casement alone, for the process-level tests: it opens
// one window the way the application does and reports on standard output.
//   --url=URL --profile=DIR --arg=SWITCH (repeatable) --engine=PATH
//   --headless --no-window --close-after-load
//   --press-devtools-keys   press every developer-tools chord, then count tools windows
//   --page-scripts-off      first turn the page's scripts off, so that nothing cancels the keys
//   --devtools-enabled      leave the developer tools on (the control case)
// Output lines: "ready", "engine-pid N", "viewport WxH", "message BODY",
// "devtools-open N", "viewport-after WxH" (after --press-devtools-keys: tools still open 3 s later).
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

// The probe drives the backend through its test access.
const casement::TestKey test_key = casement::make_test_key();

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

// The chords that open the developer tools in Chromium: the tools, the
// console, the element picker.
struct Chord {
    const char* key;
    const char* code;
    int key_code;
    int modifiers;  // DevTools input modifiers: 2 Ctrl, 8 Shift
};
constexpr Chord devtools_chords[] = {
    {"F12", "F12", 123, 0},
    {"I", "KeyI", 73, 2 | 8},
    {"J", "KeyJ", 74, 2 | 8},
    {"C", "KeyC", 67, 2 | 8},
};

void press_devtools_chords(casement::WebView& view) {
    for (const auto& chord : devtools_chords)
        for (const char* type : {"rawKeyDown", "keyUp"})
            casement::chromium::devtools_call(test_key, view, "Input.dispatchKeyEvent",
                                              {{"type", type}, {"key", chord.key}, {"code", chord.code},
                                               {"windowsVirtualKeyCode", chord.key_code},
                                               {"nativeVirtualKeyCode", chord.key_code},
                                               {"modifiers", chord.modifiers}},
                                              nullptr);
}

// Presses the chords as a user would, then reports how many developer-tools
// windows are open a while later. Without casement's guard, Chromium keeps one open.
void open_devtools_and_count(casement::App& app, casement::WebView& view, bool page_scripts_off) {
    auto press = [&app, shared = view.shared()] {
        press_devtools_chords(*shared);
        app.loop().post_after(std::chrono::seconds(3), [shared] {
            casement::chromium::devtools_call(
                test_key, *shared, "Target.getTargets", nlohmann::json::object(),
                [shared](casement::Result<nlohmann::json> reply) {
                    int open = 0;
                    if (reply)
                        for (const auto& target : reply->value("targetInfos", nlohmann::json::array()))
                            if (target.value("url", "").starts_with("devtools://")) ++open;
                    say("devtools-open " + std::to_string(open));
                    // Docked tools shrink the page while open; closed, the page gets its size back.
                    report_viewport(*shared, "viewport-after ",
                                    [shared] { casement::chromium::close_window(test_key, *shared); });
                },
                true);
        });
    };
    if (!page_scripts_off) return press();
    // With the page's scripts off, no listener can cancel the keys: they reach
    // the engine's own shortcut handling, which opens a real tools window
    // just as the context menu's Inspect does. Only the backstop is left.
    casement::chromium::devtools_call(test_key, view, "Emulation.setScriptExecutionDisabled", {{"value", true}},
                                      [press](casement::Result<nlohmann::json>) { press(); });
}

}  // namespace

int main(int argc, char** argv) {
    casement::AppOptions options;
    std::string url = "about:blank";
    bool create = true, close_after_load = false, press_keys = false, page_scripts_off = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view prefix) { return std::string(arg.substr(prefix.size())); };
        if (arg.starts_with("--url=")) url = value("--url=");
        else if (arg.starts_with("--profile=")) options.engine.data_folder = value("--profile=");
        else if (arg.starts_with("--arg=")) options.engine.browser_args.push_back(value("--arg="));
        else if (arg.starts_with("--engine=")) options.engine_executable.set(test_key, value("--engine="));
        else if (arg == "--headless") options.headless.set(test_key, true);
        else if (arg == "--no-window") create = false;
        else if (arg == "--close-after-load") close_after_load = true;
        else if (arg == "--press-devtools-keys") press_keys = true;
        else if (arg == "--page-scripts-off") page_scripts_off = true;
        else if (arg == "--devtools-enabled") options.engine.devtools_enabled = true;
    }
    auto app = casement::App::create(options);
    if (!app) casement::fatal(app.error().message);

    int status = (*app)->run([&](casement::App& running) -> casement::Result<void> {
        say("ready");
        if (!create) {
            say("engine-pid " + std::to_string(casement::chromium::engine_pid(test_key, running)));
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
        setup.on_message = [&running, close_after_load, press_keys, page_scripts_off](casement::WebView& view, casement::HostMessage message) {
            if (message.body == "loaded") {
                say("engine-pid " + std::to_string(casement::chromium::engine_pid(test_key, running)));
                report_viewport(view, "viewport ", [&running, press_keys, page_scripts_off, shared = view.shared()] {
                    if (press_keys) open_devtools_and_count(running, *shared, page_scripts_off);
                });
                if (close_after_load) casement::chromium::close_window(test_key, view);
            }
            say("message " + message.body);
        };
        auto created = running.create_window(window, std::move(setup));
        if (!created) return std::unexpected(created.error());
        return {};
    });
    return status;
}
