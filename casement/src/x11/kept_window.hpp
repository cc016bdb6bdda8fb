#pragma once
// One engine window held to its entry: the caption, icon, hints, size limits
// and theme are written whenever the engine rewrites them, the states are
// asked of the window manager once it is mapped, and it stays withdrawn until
// shown when the entry says it is not visible.
#include "x11/connection.hpp"
#include "x11/window_properties.hpp"

#include <casement/webview.hpp>

namespace casement::x11 {

class KeptWindow {
public:
    // `entry` must outlive the kept window. Takes the entry's properties at once.
    KeptWindow(Connection& connection, const WindowOptions& entry, xcb_window_t id, bool show_and_activate);

    // False once the window is gone.
    bool is(xcb_window_t window) const { return id_ != XCB_NONE && id_ == window; }
    bool gone() const { return id_ == XCB_NONE; }
    xcb_window_t id() const { return id_; }

    // Puts the property back as the entry says, when it is one of ours.
    void property_changed(xcb_atom_t property);
    // The engine has given the window its size: its size limits hold from now on.
    void sized();
    void mapped();
    void unmapped() { mapped_ = false; }
    void destroyed() { id_ = XCB_NONE; }
    // Shows the window and asks the window manager to raise and focus it.
    void show();
    // Asks the window manager to maximise it both ways, or to restore it.
    void toggle_maximize();
    // Asks the window manager to iconify it (ICCCM WM_CHANGE_STATE).
    void minimize();
    // Asks the window manager to make it fullscreen, or to take it back.
    void toggle_fullscreen();
    // Asks the engine to close it, as the window manager's close button does.
    void close();
    // Takes the window as mapped when the server already shows it.
    void check_mapped();

private:
    std::vector<xcb_atom_t> owned_properties();
    std::optional<Property> wanted(xcb_atom_t property, const std::optional<Property>& current);
    void enforce(xcb_atom_t property);
    void activate();
    // Once the engine has sized it and the window manager has framed it:
    // a window that does not fit the work area is made to fit, centred.
    void fit_on_screen();

    Connection& connection_;
    const WindowOptions& entry_;
    xcb_window_t id_;
    bool mapped_ = false;
    bool sized_ = false;
    bool fit_checked_ = false;
    bool hidden_;  // keep it withdrawn until shown
    bool activate_when_mapped_;
    std::uint32_t sized_width_ = 0, sized_height_ = 0;
    Extra extra_;
};

}  // namespace casement::x11
