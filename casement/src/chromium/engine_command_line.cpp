#include "chromium/engine_command_line.hpp"

#include <string_view>

namespace casement::chromium {

std::vector<std::string> plumbing_switches(const EngineLaunch& launch) {
    std::vector<std::string> args{"--remote-debugging-pipe"};
    if (launch.automation) args.emplace_back("--remote-debugging-port=0");
    if (launch.profile_folder) args.push_back("--user-data-dir=" + *launch.profile_folder);
    args.insert(args.end(), {"--no-first-run", "--disable-background-networking", "--disable-component-update",
                             "--disable-sync",
                             // No bars of the browser's own above the page (e.g. "You are using an
                             // unsupported command-line flag" for the resolver rules or the sandbox).
                             "--test-type"});
    // Chromium refuses to start its sandbox as root.
    if (launch.as_root) args.emplace_back("--no-sandbox");
    if (launch.headless) {
        args.emplace_back("--headless=new");
    } else {
        // X11 in every session (Xwayland under Wayland): its WM_CLASS, set by
        // --class, is what desktops match to the program's desktop entry.
        args.emplace_back("--ozone-platform=x11");
        if (launch.window_class) args.push_back("--class=" + *launch.window_class);
    }
    return args;
}

namespace {

// The engine reads only the last of a list switch (--disable-features=…),
// so the configured ones join ours in one switch, where the first
// configured one stood.
std::vector<std::string> with_list_joined(const std::vector<std::string>& args, std::string_view list_switch,
                                          std::string_view ours) {
    std::vector<std::string> out;
    std::string items(ours);
    std::optional<std::size_t> at;
    for (const auto& arg : args) {
        if (!arg.starts_with(list_switch)) {
            out.push_back(arg);
            continue;
        }
        if (!at) at = out.size();
        if (const auto theirs = std::string_view(arg).substr(list_switch.size()); !theirs.empty())
            items += "," + std::string(theirs);
    }
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at.value_or(out.size())), std::string(list_switch) + items);
    return out;
}

}  // namespace

std::vector<std::string> engine_command_line(const EngineLaunch& launch) {
    std::vector<std::string> argv{launch.executable.string()};
    auto plumbing = plumbing_switches(launch);
    argv.insert(argv.end(), plumbing.begin(), plumbing.end());
    // The DevTools pipe turns the engine's automation flag on, which tells
    // every page it is remote-controlled (navigator.webdriver), and sign-in
    // pages refuse such browsers.
    auto configured = with_list_joined(launch.browser_args, "--disable-blink-features=", "AutomationControlled");
    // A window's context menu offers "Cast…", a browser's device picker.
    if (!launch.headless) configured = with_list_joined(configured, "--disable-features=", "MediaRouter");
    argv.insert(argv.end(), configured.begin(), configured.end());
    // Headless mode ignores --app; a plain start page gives it its first tab.
    if (launch.headless)
        argv.emplace_back(blank_document);
    else
        argv.push_back(std::string("--app=") + blank_document);
    return argv;
}

}  // namespace casement::chromium
