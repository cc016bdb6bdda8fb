#pragma once
// An icon in the desktop's notification area (tray), as a value the backend
// shows: it is handed over whole each time it changes, and the icon leaves
// the desktop when its TrayIcon is destroyed.
#include <casement/live_window.hpp>
#include <casement/menu.hpp>
#include <casement/pixels.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace casement {

struct TrayIconSetup {
    std::string id;  // the program's own name for the icon, unique among its icons
    SharedPixels icon;  // may be null: the desktop's placeholder then
    std::string tooltip;
    std::string title;
    bool visible = true;
    bool menu_on_left_click = true;
    std::optional<MenuTree> menu;
    // Where icon files go on a desktop that wants files; empty: the backend's default.
    std::string icon_folder;
    friend bool operator==(const TrayIconSetup&, const TrayIconSetup&) = default;
};

struct TrayEvent {
    enum class Kind { click, double_click, enter, leave };
    enum class Button { left, right, middle };
    enum class ButtonState { up, down };
    Kind kind = Kind::click;
    Button button = Button::left;
    ButtonState state = ButtonState::up;
    std::optional<Point> position;  // the pointer, physical desktop pixels, where reported
    std::optional<Area> rect;       // the icon's, where the platform reports it
};

struct TrayCallbacks {
    std::function<void(const TrayEvent&)> on_event;
    std::function<void(std::uint64_t tag)> on_menu_chosen;  // a menu entry's tag
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Main thread. The icon as it should show now.
    virtual void update(const TrayIconSetup& setup) = 0;
};

}  // namespace casement
