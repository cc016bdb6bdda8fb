#pragma once
// The shipped program started as a user starts it, on a virtual desktop
// (Xvfb with openbox), with its automation port on so that a test can drive
// its page from outside; and a session bus of the test's own for the desktop
// services a test stands in for.
#include "automation.hpp"
#include "keyboard.hpp"
#include "program_process.hpp"
#include "virtual_desktop.hpp"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

struct DesktopProgram {
    VirtualDesktop desktop;
    std::optional<Keyboard> keyboard;  // the display's keyboard and pointer (XTest)
    std::unique_ptr<Spawned> program;
    std::unique_ptr<CdpClient> cdp;
    pid_t engine = -1;
    std::string target, session;  // the window's page, and the automation's session on it
    unsigned long window = 0;     // the window's X11 id
    std::map<std::string, std::string> environment;  // the program's, for another start as the same user

    // Why a desktop cannot be made here, if it cannot.
    static std::optional<std::string> missing_tool() { return VirtualDesktop::missing_tool(); }
    // Starts the desktop, then the program with the folders of a fresh user
    // under `folder`, `environment` on top and the variables in `unset`
    // left out. Empty once its window shows its first page, else why not.
    std::string start(const std::filesystem::path& program_path, const std::filesystem::path& folder,
                      std::map<std::string, std::string> environment = {}, std::vector<std::string> unset = {});
    ~DesktopProgram();

    // The program's processes and its engine's.
    std::vector<pid_t> processes() const;
    // Their top-level windows that the window manager shows (WM_STATE normal).
    std::vector<unsigned long> mapped_windows() const;
    // The window in front with the keyboard's focus, as after a click on it.
    bool bring_to_front(unsigned long window = 0) const;
    // Sends the window to `url` from outside and waits until the new document
    // (never the one it replaces, which may have the same address) is
    // complete and `ready`, a script expression, holds there.
    bool show_page(const std::string& url, const std::string& ready = "true") const;
};

struct SessionBus {
    std::unique_ptr<Spawned> daemon;
    std::string address;
    // Starts dbus-daemon with its output under `folder`. Empty once it gave its address, else why not.
    std::string start(const std::filesystem::path& folder);
};

}  // namespace quorvanta::testing
