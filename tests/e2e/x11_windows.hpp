#pragma once
// An X display seen the way a window manager sees it: finding a program's
// top-level window and asking it to close. For tests under Xvfb.
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

class XDisplay {
public:
    // Connects to `display` with the cookie in `xauthority` (another
    // process's display, so neither comes from this process's environment).
    static std::optional<XDisplay> open(const std::string& display, const std::string& xauthority);

    // The mapped top-level window that accepts WM_DELETE_WINDOW and belongs to
    // one of `pids` (its _NET_WM_PID), or, without that property, whose
    // WM_CLASS is Chromium's.
    std::optional<unsigned long> closable_window(const std::vector<pid_t>& pids) const;

    // WM_NAME as the window set it (Chromium's app windows: the page's title).
    std::optional<std::string> window_name(unsigned long window) const;

    // WM_CLASS's class part, which desktops match to StartupWMClass.
    std::optional<std::string> window_class(unsigned long window) const;

    // Sends WM_PROTOCOLS/WM_DELETE_WINDOW, as a window manager's close button does.
    bool request_close(unsigned long window) const;

    struct Connection;

private:
    explicit XDisplay(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<Connection> connection_;
};

}  // namespace quorvanta::testing
