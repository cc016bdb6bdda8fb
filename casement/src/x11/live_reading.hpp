#pragma once
// What the X server and the window manager say of a kept window and of the
// screen, turned into the shared layer's facts. The reading itself is in
// read_window/read_desktop (the keeper's thread); the rules are pure.
#include "x11/connection.hpp"

#include <casement/live_window.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace casement::x11 {

// A kept window as read: its client area on the root, the frame the window
// manager drew around it (_NET_FRAME_EXTENTS), its _NET_WM_STATE atoms by
// name, its ICCCM state and whether it is the window manager's active one.
struct WindowReading {
    Area client;
    std::optional<std::vector<std::uint32_t>> frame_extents;  // left, right, top, bottom
    std::vector<std::string> states;                          // "_NET_WM_STATE_MAXIMIZED_VERT", …
    enum class Shown { withdrawn, normal, iconic };
    Shown shown = Shown::withdrawn;
    bool active = false;
};

// The facts, with what the program asked of the window (its decorations and
// allowed actions, which only the program sets). The scale and the theme are
// the engine's and stay at their defaults here.
WindowFacts window_facts(const WindowReading& reading, const WindowOptions& entry);

// The area both share; empty (zero size) when they do not meet.
Area intersection(const Area& a, const Area& b);
// The current desktop's work area from _NET_WORKAREA (x, y, width, height per
// desktop) and _NET_CURRENT_DESKTOP; none when the window manager gives none.
std::optional<Area> current_work_area(const std::vector<std::uint32_t>& work_areas,
                                      std::optional<std::uint32_t> current_desktop);
// Each monitor's work area: the desktop's work area where it covers the
// monitor; the whole monitor without one (or where it misses the monitor).
void clip_work_areas(std::vector<Monitor>& monitors, const std::optional<Area>& work_area);

// Main thread of the connection (the keeper's).
WindowReading read_window(Connection& connection, xcb_window_t window);
// The monitors (RandR 1.5 monitors; else the active CRTCs; else the root
// window), the primary first, with their work areas; and the pointer.
Result<DesktopFacts> read_desktop(Connection& connection);

}  // namespace casement::x11
