#pragma once
// A stand-in XEmbed system tray, as xfce4-panel's, LXDE's or stalonetray
// are: owns the _NET_SYSTEM_TRAY_S0 selection of a display the test gives,
// announces itself (MANAGER) and takes every window sent with
// SYSTEM_TRAY_REQUEST_DOCK into its own window, side by side at a fixed size,
// mapped as its _XEMBED_INFO asks. With argb, it offers a 32-bit visual
// (_NET_SYSTEM_TRAY_VISUAL). Runs on a thread of its own.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

class StandInSystemTray {
public:
    struct Options {
        bool argb = false;
        int x = 40, y = 40;        // the tray's window on the screen
        int icon_side = 32;        // every icon is given this size
        unsigned long background = 0x3366cc;  // 0xRRGGBB, behind the icons
    };
    struct Docked {
        unsigned long window = 0;
        int x = 0, y = 0;  // on the screen
        bool mapped = false;
    };

    static std::expected<std::unique_ptr<StandInSystemTray>, std::string> start(const std::string& display,
                                                                                 const std::string& xauthority,
                                                                                 Options options);
    // Gives the selection up and its window goes; the icons in it go back to their clients' care.
    ~StandInSystemTray();
    StandInSystemTray(const StandInSystemTray&) = delete;
    StandInSystemTray& operator=(const StandInSystemTray&) = delete;

    // The icons in the tray now, in the order they came; one whose window
    // was destroyed is gone from it.
    std::vector<Docked> docked() const;
    // How many dock requests came in all.
    int requests() const;

    struct State;

private:
    explicit StandInSystemTray(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvanta::testing

namespace quorvanta::testing {

// The screen's pixels in that rectangle, 0xRRGGBB each, row by row, over a connection of the caller's own.
std::optional<std::vector<unsigned long>> screen_pixels(const std::string& display, const std::string& xauthority,
                                                        int x, int y, int width, int height);
// The depth of the window's visual.
std::optional<int> window_depth(const std::string& display, const std::string& xauthority, unsigned long window);

}  // namespace quorvanta::testing
