#pragma once
// Finds the engine's top-level windows among the display's new ones: a window
// is the engine's once its _NET_WM_PID is the engine's browser process, its
// class the one asked for, and it takes part in the close protocol (the
// engine's helper windows do not). Found windows wait, in the order they were
// made, until the keeper claims them for its entries.
#include "x11/connection.hpp"

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace casement::x11 {

class EngineWindows {
public:
    // An empty class accepts any.
    EngineWindows(Connection& connection, std::string window_class)
        : connection_(connection), window_class_(std::move(window_class)) {}

    // Each returns whether a window was found by it.
    bool set_engine(pid_t browser_pid);
    bool created(const xcb_create_notify_event_t& created);
    bool property_changed(const xcb_property_notify_event_t& changed);
    void destroyed(xcb_window_t window);

    // The oldest found window no entry has claimed yet.
    std::optional<xcb_window_t> claim_next();

    // A mapped window of the engine's that shows no page: no browser window
    // class marks it (the engine gives every window that shows a page, app,
    // tabbed or popup, the class it was asked for), it stands on its own (no
    // WM_TRANSIENT_FOR: not a page's dialog or bubble) and it is a normal
    // window. The engine's task manager is one; none is the program's.
    bool is_tool_window(xcb_window_t window);
    bool is_shown(xcb_window_t window);
    // A top-level window of the engine's that shows no page and belongs to no
    // window (no WM_TRANSIENT_FOR): one of its own dialogs, which the window
    // manager would otherwise stack anywhere, behind the program's window too.
    bool is_loose_dialog(xcb_window_t window);
    // A window of the engine's with a tab strip and an address bar: its role
    // is "browser" (app windows and popups are "pop-up").
    bool is_tabbed(xcb_window_t window);

private:
    bool is_engines(xcb_window_t window);
    bool has_engine_pid(xcb_window_t window);
    bool consider(xcb_window_t window);

    Connection& connection_;
    std::string window_class_;
    pid_t engine_ = -1;
    std::vector<xcb_window_t> watched_;    // new top-level windows not yet known to be the engine's
    std::vector<xcb_window_t> unclaimed_;  // the engine's windows not claimed yet, in order
};

}  // namespace casement::x11
