#pragma once
// A virtual display (Xvfb) with a real window manager (openbox) on it, for
// tests that start programs on a desktop and look at their windows from
// outside; or, for monitors of a test's own, Xorg with its dummy video driver,
// on which RandR monitors can be defined (Xvfb cannot).
#include "program_process.hpp"
#include "x11_windows.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

struct VirtualDesktop {
    std::unique_ptr<Spawned> session;
    std::string display_name, xauthority;
    std::optional<XDisplay> display;
    std::string screen = "1600x1000x24";  // Xvfb's: width x height x depth

    // The monitors of an Xorg dummy screen: its size, then each monitor as
    // `xrandr --setmonitor` takes it ("L 1920/508x1080/286+0+0 DUMMY0").
    struct Monitors {
        unsigned width = 0, height = 0;
        std::vector<std::vector<std::string>> monitors;
    };
    std::optional<Monitors> monitors;  // set: Xorg with the dummy driver instead of Xvfb
    std::unique_ptr<Spawned> window_manager;  // on Xorg; Xvfb's session runs it itself

    // Why the desktop cannot be made here, if it cannot.
    static std::optional<std::string> missing_tool();
    static std::optional<std::string> missing_dummy_tool();
    // The session's output goes under `folder`. Empty once openbox has taken
    // the display, else why not.
    std::string start(const std::filesystem::path& folder);
    // DISPLAY and XAUTHORITY for a program started on this desktop.
    std::map<std::string, std::string> display_environment() const;

private:
    std::string start_dummy(const std::filesystem::path& folder);
    // Until openbox has run its startup command (which touches `running`) and taken the display.
    std::string wait_for_window_manager(const std::filesystem::path& running);
};

}  // namespace quorvanta::testing
