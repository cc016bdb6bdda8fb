// A small program on casement alone for the native menu tests: it opens one
// window on the display it is given, shows a page that records every key it
// receives, and takes commands, one JSON object a line, from a FIFO:
//   {"op":"window_menu","menu":TREE|null}   the window's menu
//   {"op":"popup","id":N,"menu":TREE,"at":{"x":X,"y":Y}|null}
//   {"op":"keys"}                           the keys the page received
//   {"op":"toggle_maximize"}
//   {"op":"focused"}                        whether the page has the keyboard's focus
//   {"op":"close"}
// TREE: [{"tag","kind":"item|check|separator|submenu","text","enabled",
// "checked","accelerator":{"ctrl","alt","shift","super","key"},"shown_only",
// "icon":[width,height,r,g,b,a],"children":TREE}].
// Output lines: "loaded", "engine-pid N", "window-menu-set", "chosen TAG",
// "popup-done N TAG|none", "keys JSON", "focused true|false".
//   --url=URL --profile=DIR --commands=FIFO
#include <casement/app.hpp>
#include <casement/chromium/devtools.hpp>
#include <casement/fatal.hpp>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Json = nlohmann::json;
// The test-only calls, engine_pid and close_window, take this key as their first argument.
const casement::TestKey test_key = casement::make_test_key();

// Flushes after each line because stdout is fully buffered when it goes to a file, and a test
// waiting for the line would not see it until the buffer filled or the probe ended.
void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Turns one level of TREE into entries and calls itself for children. Absent fields get defaults,
// so {"tag":2,"text":"Open"} is an enabled, unchecked item; a kind it does not know also becomes
// an item.
std::vector<casement::MenuEntry> entries_of(const Json& tree) {
    std::vector<casement::MenuEntry> entries;
    for (const auto& each : tree) {
        casement::MenuEntry entry;
        entry.tag = each.value("tag", std::uint64_t{0});
        const auto kind = each.value("kind", std::string("item"));
        entry.kind = kind == "check"       ? casement::MenuEntryKind::check
                     : kind == "separator" ? casement::MenuEntryKind::separator
                     : kind == "submenu"   ? casement::MenuEntryKind::submenu
                                           : casement::MenuEntryKind::item;
        entry.text = each.value("text", std::string());
        entry.enabled = each.value("enabled", true);
        entry.checked = each.value("checked", false);
        if (each.contains("accelerator")) {
            const auto& a = each["accelerator"];
            entry.accelerator = casement::Accelerator{a.value("ctrl", false), a.value("alt", false),
                                                      a.value("shift", false), a.value("super", false),
                                                      a.value("key", std::string())};
        }
        entry.accelerator_shown_only = each.value("shown_only", false);
        if (each.contains("icon")) {
            const auto& i = each["icon"];
            // The whole icon has one colour: [16,16,220,40,40,255] gives 256 pixels, each pushed
            // as the four bytes at positions 2 to 5, 1024 bytes in all.
            auto pixels = std::make_shared<casement::Pixels>();
            pixels->width = i[0];
            pixels->height = i[1];
            for (std::uint32_t n = 0; n < pixels->width * pixels->height; ++n)
                for (int c = 2; c < 6; ++c) pixels->rgba.push_back(i[c].get<std::uint8_t>());
            entry.icon = pixels;
        }
        if (each.contains("children")) entry.children = entries_of(each["children"]);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Carries out one command. It is called from tasks posted to the app's loop, so it can use the
// window directly. An op it does not know is ignored without an output line.
void handle(casement::App& app, const std::shared_ptr<casement::WebView>& view, const Json& command) {
    const auto op = command.value("op", std::string());
    if (op == "window_menu") {
        // Null leaves the tree empty, which takes the menu away, while [] would set a menu without
        // entries. The command is const, so "menu" has to be present: a const lookup cannot add
        // it.
        std::optional<casement::MenuTree> tree;
        if (!command["menu"].is_null()) tree = casement::MenuTree{entries_of(command["menu"])};
        app.set_window_menu(*view, std::move(tree), [](std::uint64_t tag) { say("chosen " + std::to_string(tag)); });
        say("window-menu-set");
    } else if (op == "popup") {
        // Stays empty when "at" is null or absent, which asks for the popup at the pointer.
        std::optional<casement::Point> at;
        if (command.contains("at") && !command["at"].is_null())
            at = casement::Point{command["at"].value("x", 0), command["at"].value("y", 0)};
        // Copied into the callback, which can run after this command object is gone, so that the
        // answer names the popup it belongs to.
        const auto id = command.value("id", 0);
        app.popup_menu(*view, casement::MenuTree{entries_of(command["menu"])}, at,
                       [id](std::optional<std::uint64_t> chosen) {
                           say("popup-done " + std::to_string(id) + " " +
                               (chosen ? std::to_string(*chosen) : std::string("none")));
                       });
    } else if (op == "keys") {
        // The script returns a string and the result is JSON text in its turn, so the list is
        // encoded twice. One parse takes off the outer layer and leaves a line such as keys
        // ["F9"].
        view->evaluate_with_result("JSON.stringify(window.keys || [])", [](casement::Result<std::string> keys) {
            say("keys " + (keys ? Json::parse(*keys).get<std::string>() : std::string("error")));
        });
    } else if (op == "focused") {
        view->evaluate_with_result("document.hasFocus()", [](casement::Result<std::string> focused) {
            say("focused " + (focused ? *focused : std::string("error")));
        });
    } else if (op == "toggle_maximize") {
        view->toggle_maximize();
    } else if (op == "close") {
        casement::chromium::close_window(test_key, *view);
    }
}

}  // namespace

int main(int argc, char** argv) {
    casement::AppOptions options;
    std::string url, commands;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view prefix) { return std::string(arg.substr(prefix.size())); };
        if (arg.starts_with("--url=")) url = value("--url=");
        else if (arg.starts_with("--profile=")) options.engine.data_folder = value("--profile=");
        else if (arg.starts_with("--commands=")) commands = value("--commands=");
    }
    auto app = casement::App::create(options);
    if (!app) casement::fatal(app.error().message);
    // Both live outside the start-up function because they are used again after run returns.
    std::shared_ptr<casement::WebView> view;
    std::thread reader;

    int status = (*app)->run([&](casement::App& running) -> casement::Result<void> {
        casement::WindowOptions window;
        window.label = "main";
        window.title = "Menus";
        window.width = 800;
        window.height = 600;
        casement::WebViewSetup setup;
        setup.label = "main";
        setup.start_url = url;
        // Posted on the page's load event, when its inline scripts have run and the key listener
        // is in place. Main frame only, so that a nested frame cannot report the page as loaded.
        setup.init_scripts = {{"addEventListener('load', () => __CASEMENT_HOST__.postMessage('loaded'));",
                               casement::ScriptFrames::main_frame_only}};
        setup.on_message = [&running](casement::WebView&, casement::HostMessage message) {
            if (message.body != "loaded") return;
            // Written before "loaded", so whoever has seen "loaded" can count on finding the pid
            // in the output.
            say("engine-pid " + std::to_string(casement::chromium::engine_pid(test_key, running)));
            say("loaded");
        };
        auto created = running.create_window(window, std::move(setup));
        if (!created) return std::unexpected(created.error());
        view = *created;
        // Commands come in on a thread of their own and are carried out on the main thread.
        reader = std::thread([&running, commands, weak = std::weak_ptr<casement::WebView>(view)] {
            // Opening a FIFO for reading blocks until a writer opens the other end, and so does
            // each read without data; on the main thread either would stall the window.
            std::ifstream in(commands);
            for (std::string line; std::getline(in, line);) {
                // Parsing without exceptions: a malformed or blank line comes back discarded and
                // is skipped, and the next command still gets through.
                auto command = Json::parse(line, nullptr, false);
                if (command.is_discarded()) continue;
                // The command is copied into the task because the loop's variable is gone or
                // replaced by the time it runs. The window is locked on the main thread, and a
                // command that comes after it is gone is dropped.
                running.loop().post([&running, weak, command] {
                    if (auto shared = weak.lock()) handle(running, shared, command);
                });
            }
        });
        return {};
    });
    view.reset();
    // The test ends the reader by closing its end of the FIFO.
    if (reader.joinable()) reader.detach();
    return status;
}
