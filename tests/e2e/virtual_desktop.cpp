#include "virtual_desktop.hpp"

namespace quorvanta::testing {

namespace fs = std::filesystem;

std::optional<std::string> VirtualDesktop::missing_tool() {
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/openbox"})
        if (!fs::exists(tool)) return std::string(tool) + " is not installed";
    return std::nullopt;
}

std::string VirtualDesktop::start(const fs::path& folder) {
    fs::create_directories(folder / "session");
    session = std::make_unique<Spawned>(
        std::vector<std::string>{"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 " + screen, "/usr/bin/openbox",
                                 "--sm-disable"},
        std::map<std::string, std::string>{{"HOME", folder.string()}}, folder / "session");
    auto wm = wait_for<pid_t>([&] { return child_running(session->pid(), "/usr/bin/openbox"); });
    if (!wm) return "openbox never started: " + session->err();
    auto name = environment_value(*wm, "DISPLAY");
    auto cookie = environment_value(*wm, "XAUTHORITY");
    if (!name || !cookie) return "openbox has no display";
    display_name = *name;
    xauthority = *cookie;
    display = XDisplay::open(display_name, xauthority);
    if (!display) return "cannot open " + display_name;
    if (!wait_for<bool>([&]() -> std::optional<bool> {
            if (display->window_manager_running()) return true;
            return std::nullopt;
        }))
        return "openbox never took the display";
    return {};
}

std::map<std::string, std::string> VirtualDesktop::display_environment() const {
    return {{"DISPLAY", display_name}, {"XAUTHORITY", xauthority}};
}

}  // namespace quorvanta::testing
