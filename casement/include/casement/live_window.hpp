#pragma once
// A window and the desktop as they are now, read from the windowing system
// when asked: what a user or the window manager changed shows, not what the
// program once asked for. All in physical pixels on the virtual screen.
#include <casement/webview.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace casement {

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Extent&, const Extent&) = default;
};

struct Area {
    Point position;
    Extent size;
    friend bool operator==(const Area&, const Area&) = default;
    bool contains(Point point) const;
};

struct Monitor {
    std::optional<std::string> name;  // as the desktop names it; none when it names none
    Area area;
    Area work_area;  // without panels and docks
    double scale_factor = 1;
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

struct WindowFacts {
    Area inner;  // the client area: the web view
    Area outer;  // with the window manager's frame
    double scale_factor = 1;  // physical pixels per logical pixel, as the engine draws
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool focused = false;
    bool visible = false;
    bool enabled = true;
    bool always_on_top = false;
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    WindowTheme theme = WindowTheme::light;
    friend bool operator==(const WindowFacts&, const WindowFacts&) = default;
};

// What changed of a window, as pages hear of it.
enum class WindowChange { resized, moved, focused, blurred, theme_changed, scale_changed };
// The changes from one reading to the next, in this order: the scale (so a
// page hears of it before the size that follows it), the client area's
// size, its place, the keyboard focus.
std::vector<WindowChange> window_changes(const WindowFacts& before, const WindowFacts& after);

// What a reading needs beyond the window's place and states; each may cost
// the engine a round trip, so a query of the size asks for neither.
struct WindowQuery {
    bool scale = true;
    bool theme = true;
};

// Files dragged over a window from another program, and dropped on it.
struct FileDrop {
    // The most files of one drop that are named; the rest are left out.
    static constexpr std::size_t max_paths = 1000;
    enum class Kind { enter, over, drop, leave };
    Kind kind = Kind::enter;
    std::vector<std::string> paths;  // absolute, as the engine read them; only a drop has them
    Point position;                  // in the client area, physical pixels
    friend bool operator==(const FileDrop&, const FileDrop&) = default;
};

struct DesktopFacts {
    std::vector<Monitor> monitors;  // the primary first
    Point cursor;
};

// The monitor that holds the point, if any.
std::optional<std::size_t> monitor_at(const std::vector<Monitor>& monitors, Point point);
// The monitor a window is on: the one it overlaps most; when it overlaps
// none, the one nearest its centre; none without monitors.
std::optional<std::size_t> monitor_of(const std::vector<Monitor>& monitors, const Area& window);

}  // namespace casement
