#include "chromium/engine_command_line.hpp"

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

std::vector<std::string> engine_command_line(const EngineLaunch& launch) {
    std::vector<std::string> argv{launch.executable.string()};
    auto plumbing = plumbing_switches(launch);
    argv.insert(argv.end(), plumbing.begin(), plumbing.end());
    argv.insert(argv.end(), launch.browser_args.begin(), launch.browser_args.end());
    // Headless mode ignores --app; a plain start page gives it its first tab.
    if (launch.headless)
        argv.emplace_back(blank_document);
    else
        argv.push_back(std::string("--app=") + blank_document);
    return argv;
}

}  // namespace casement::chromium
