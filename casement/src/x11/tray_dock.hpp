#pragma once
// Tray icons for X11 notification areas of the XEmbed kind (the system tray
// protocol: the _NET_SYSTEM_TRAY_S<n> selection's owner takes each icon's
// window into itself on SYSTEM_TRAY_REQUEST_DOCK). Each icon is a small
// window painting its pixels at the size the tray gives it, with the tray's
// ARGB visual when it offers one, else over the tray's own background. A
// tray that appears later, or comes back, gets the icons then. Runs on a
// thread of its own with a connection of its own, so the main loop never
// waits on the X server.
#include <casement/error.hpp>
#include <casement/pixels.hpp>
#include <casement/tray.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace casement::x11 {

class TrayDock {
public:
    // On the dock's thread: a click, double click or the pointer's coming
    // and going over an icon, with the pointer and the icon's place on the
    // screen, and the icon's X window (for a menu over it).
    using EventSink = std::function<void(std::uint64_t icon, const TrayEvent& event, std::uint32_t window)>;
    // Connects to the display named by DISPLAY.
    static Result<std::unique_ptr<TrayDock>> start(EventSink on_event);
    ~TrayDock();
    TrayDock(const TrayDock&) = delete;
    TrayDock& operator=(const TrayDock&) = delete;

    // Thread-safe. Docks the icon, or paints it anew; a null image paints nothing.
    void show(std::uint64_t icon, SharedPixels pixels);
    // Thread-safe. Takes the icon out of the tray.
    void hide(std::uint64_t icon);

    struct State;

private:
    explicit TrayDock(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace casement::x11
