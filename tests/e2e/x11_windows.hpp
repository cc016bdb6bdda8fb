#pragma once
// An X display seen the way a window manager sees it: finding a program's
// top-level window and asking it to close. For tests under Xvfb.
#include <sys/types.h>

#include <cstdint>

#include <memory>
#include <optional>
#include <string>
#include <utility>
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

    // The window's own size, inside any frame: the client area, width by height.
    std::optional<std::pair<unsigned, unsigned>> client_size(unsigned long window) const;
    // A point of the window's own area on the screen.
    std::optional<std::pair<int, int>> to_screen(unsigned long window, int x, int y) const;

    // Sends WM_PROTOCOLS/WM_DELETE_WINDOW, as a window manager's close button does.
    bool request_close(unsigned long window) const;

    // A property as stored: its type's name, format and bytes (format 32:
    // host-order longs, as Xlib hands them over).
    struct Property {
        std::string type;
        int format = 0;
        std::vector<unsigned long> longs;  // format 32
        std::string text;                  // format 8
    };
    std::optional<Property> property(unsigned long window, const std::string& name) const;
    // The names of a property of atoms (_NET_WM_STATE, _NET_WM_ALLOWED_ACTIONS).
    std::vector<std::string> atom_names(unsigned long window, const std::string& name) const;
    unsigned long root() const;
    // The root's _NET_ACTIVE_WINDOW, and whether a window manager has announced itself.
    std::optional<unsigned long> active_window() const;
    bool window_manager_running() const;
    // The top-level windows of one of `pids` that show something, mapped or
    // not (a withdrawn one included), in the order of their ids.
    std::vector<unsigned long> client_windows(const std::vector<pid_t>& pids) const;
    // Whether a menu (an override-redirect window of type popup, dropdown or
    // plain menu) is mapped on the screen.
    bool menu_shown() const;
    // Where that menu is on the screen: x, y, width, height.
    struct Rect {
        int x = 0, y = 0;
        unsigned width = 0, height = 0;
    };
    std::optional<Rect> shown_menu() const;
    // The whole screen as it shows now, straight RGBA rows (XGetImage: no
    // grab stops it, unlike a screenshot tool's).
    struct Image {
        unsigned width = 0, height = 0;
        std::vector<std::uint8_t> rgba;
    };
    std::optional<Image> screen_image() const;
    // A plain window of the test's own, mapped, with a title.
    unsigned long make_window(const std::string& title) const;
    // A dialog as if another process had made it (its _NET_WM_PID), owned
    // by no window, mapped.
    unsigned long make_dialog_of(pid_t pid, const std::string& title) const;
    // The window manager's stacking order, bottom first (_NET_CLIENT_LIST_STACKING).
    std::vector<unsigned long> stacking() const;
    // As a user's window manager or pager asks (EWMH): add (1) or remove (0)
    // states (_NET_WM_STATE_…); minimise (WM_CHANGE_STATE); move and resize
    // the client area; and move the pointer.
    void change_state(unsigned long window, long action, const std::vector<std::string>& states) const;
    void minimize(unsigned long window) const;
    void move_resize(unsigned long window, int x, int y, unsigned width, unsigned height) const;
    void warp_pointer(int x, int y) const;
    // Asks the window manager to activate the window, as a pager would.
    void activate(unsigned long window) const;
    // From now on counts the window's PropertyNotify events per property name.
    void watch_properties(unsigned long window) const;
    int property_changes(unsigned long window, const std::string& name) const;

    struct Connection;

private:
    explicit XDisplay(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<Connection> connection_;
};

}  // namespace quorvanta::testing
