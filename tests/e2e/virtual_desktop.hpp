#pragma once
// A virtual display (Xvfb) with a real window manager (openbox) on it, for
// tests that start programs on a desktop and look at their windows from outside.
#include "program_process.hpp"
#include "x11_windows.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorvanta::testing {

struct VirtualDesktop {
    std::unique_ptr<Spawned> session;
    std::string display_name, xauthority;
    std::optional<XDisplay> display;
    std::string screen = "1600x1000x24";  // Xvfb's: width x height x depth

    // Why the desktop cannot be made here, if it cannot.
    static std::optional<std::string> missing_tool();
    // The session's output goes under `folder`. Empty once openbox has taken
    // the display, else why not.
    std::string start(const std::filesystem::path& folder);
    // DISPLAY and XAUTHORITY for a program started on this desktop.
    std::map<std::string, std::string> display_environment() const;
};

}  // namespace quorvanta::testing
