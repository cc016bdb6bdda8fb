/*
 * Brings up an X server with openbox on it for a test and reports failure as a text, an empty
 * string meaning success. start() goes through xvfb-run, or through start_dummy() when monitors is
 * set. Both ways fill display_name and xauthority and open display, then end in
 * wait_for_window_manager(), which needs that open display. display_environment() passes the same
 * two strings on to programs under test, so it is of use only after start() has succeeded.
 */
#include "virtual_desktop.hpp"

#include <unistd.h>

#include <fstream>

namespace quorvanta::testing {

namespace fs = std::filesystem;

// Names the first missing file only; nullopt means both paths that start() relies on exist.
std::optional<std::string> VirtualDesktop::missing_tool() {
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/openbox"})
        if (!fs::exists(tool)) return std::string(tool) + " is not installed";
    return std::nullopt;
}

// Files are checked before the user id, so a missing package is reported even to a user who is not
// root.
std::optional<std::string> VirtualDesktop::missing_dummy_tool() {
    for (const char* tool : {"/usr/bin/Xorg", "/usr/lib/xorg/modules/drivers/dummy_drv.so", "/usr/bin/xrandr",
                             "/usr/bin/openbox"})
        if (!fs::exists(tool)) return std::string(tool) + " is not installed";
    // Xorg takes a configuration file of a test's own only from root.
    if (::geteuid() != 0) return "Xorg with a configuration of the test's own needs root";
    return std::nullopt;
}

std::string VirtualDesktop::start(const fs::path& folder) {
    if (monitors) return start_dummy(folder);
    fs::create_directories(folder / "session");
    // openbox announces itself before its loop runs, and drops the map
    // requests and messages that come in between; its startup command runs
    // once that loop is about to start.
    const auto running = folder / "session" / "openbox-running";
    // With -a, xvfb-run picks a free display number itself. The path is quoted because openbox
    // takes the startup command as one string, so the folder's name must not contain a single
    // quote.
    session = std::make_unique<Spawned>(
        std::vector<std::string>{"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 " + screen, "/usr/bin/openbox",
                                 "--sm-disable", "--startup", "/usr/bin/touch '" + running.string() + "'"},
        std::map<std::string, std::string>{{"HOME", folder.string()}}, folder / "session");
    auto wm = wait_for<pid_t>([&] { return child_running(session->pid(), "/usr/bin/openbox"); });
    if (!wm) return "openbox never started: " + session->err();
    // xvfb-run chose the display and the cookie file, and openbox, as its child, has both in its
    // environment.
    auto name = environment_value(*wm, "DISPLAY");
    auto cookie = environment_value(*wm, "XAUTHORITY");
    if (!name || !cookie) return "openbox has no display";
    display_name = *name;
    xauthority = *cookie;
    display = XDisplay::open(display_name, xauthority);
    if (!display) return "cannot open " + display_name;
    return wait_for_window_manager(running);
}

std::string VirtualDesktop::wait_for_window_manager(const fs::path& running) {
    if (!wait_for<bool>([&]() -> std::optional<bool> {
            if (fs::exists(running)) return true;
            return std::nullopt;
        }))
        return "openbox never ran its startup command";
    // "Not yet" has to be nullopt: a returned false would still be a value, and the wait would end
    // as if it had succeeded.
    if (!wait_for<bool>([&]() -> std::optional<bool> {
            if (display->window_manager_running()) return true;
            return std::nullopt;
        }))
        return "openbox never took the display";
    return {};
}

// The order matters: configuration, server, screen size, monitors, and openbox last, so that it
// starts on the finished layout.
std::string VirtualDesktop::start_dummy(const fs::path& folder) {
    const auto dir = folder / "xorg";
    fs::create_directories(dir);
    {
        // The enclosing block closes the file, which writes it out, before Xorg reads it.
        // Switching off automatic devices keeps the server away from the host's keyboard and
        // mouse.
        std::ofstream conf(dir / "xorg.conf");
        conf << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 256000\nEndSection\n"
                "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\nEndSection\n"
                "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
                "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual "
             << monitors->width << ' ' << monitors->height
             << "\n  EndSubSection\nEndSection\n"
                "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
                "  Option \"AutoEnableDevices\" \"false\"\nEndSection\n";
        std::ofstream(dir / "xauthority");  // empty: the server takes no cookie
    }
    // The server picks a free display itself and names it on a descriptor.
    const auto number_file = dir / "display";
    // exec puts Xorg in the shell's place, so the session's process is the server itself. The
    // paths go in as $1 to $3 ("xorg" is $0) and need no quoting. -noreset keeps the server's
    // state when its last client leaves.
    session = std::make_unique<Spawned>(
        std::vector<std::string>{"/bin/sh", "-c",
                                 "exec /usr/bin/Xorg -noreset -nolisten tcp -config \"$1\" -logfile \"$2\" "
                                 "-displayfd 3 3>\"$3\"",
                                 "xorg", (dir / "xorg.conf").string(), (dir / "xorg.log").string(),
                                 number_file.string()},
        std::map<std::string, std::string>{{"HOME", folder.string()}}, dir);
    // The shell creates the file empty before Xorg writes to it, so a failed read means keep
    // waiting. A number 1 becomes display ":1".
    auto number = wait_for<std::string>([&]() -> std::optional<std::string> {
        std::ifstream in(number_file);
        std::string text;
        if (in >> text && !text.empty()) return text;
        return std::nullopt;
    });
    if (!number) return "Xorg never took a display: " + session->err();
    display_name = ":" + *number;
    xauthority = (dir / "xauthority").string();
    display = XDisplay::open(display_name, xauthority);
    if (!display) return "cannot open " + display_name;
    const std::map<std::string, std::string> env{{"DISPLAY", display_name}, {"XAUTHORITY", xauthority},
                                                 {"HOME", folder.string()}};
    // Runs one xrandr command to its end, so that each change is made before the next is asked
    // for.
    auto xrandr = [&](std::vector<std::string> args) -> std::string {
        args.insert(args.begin(), "/usr/bin/xrandr");
        fs::create_directories(dir / "xrandr");
        Spawned run(args, env, dir / "xrandr");
        auto status = run.wait_exit();
        if (status != 0) return "xrandr failed: " + run.err();
        return {};
    };
    if (auto failed = xrandr({"--fb", std::to_string(monitors->width) + "x" + std::to_string(monitors->height)});
        !failed.empty())
        return failed;
    for (const auto& monitor : monitors->monitors) {
        // Each word stays an argument of its own: {"L", "1920/508x1080/286+0+0", "DUMMY0"} becomes
        // xrandr --setmonitor L 1920/508x1080/286+0+0 DUMMY0.
        std::vector<std::string> args{"--setmonitor"};
        args.insert(args.end(), monitor.begin(), monitor.end());
        if (auto failed = xrandr(args); !failed.empty()) return failed;
    }
    fs::create_directories(folder / "session");
    const auto running = folder / "session" / "openbox-running";
    window_manager = std::make_unique<Spawned>(
        std::vector<std::string>{"/usr/bin/openbox", "--sm-disable", "--startup", "/usr/bin/touch '" + running.string() + "'"},
        env, folder / "session");
    return wait_for_window_manager(running);
}

std::map<std::string, std::string> VirtualDesktop::display_environment() const {
    return {{"DISPLAY", display_name}, {"XAUTHORITY", xauthority}};
}

}  // namespace quorvanta::testing
