#pragma once
// The program's badge on the desktop's launcher: a count, a mark without a
// number, or none; and a progress bar. Linux: the Unity launcher entry's Update signal on the
// session bus, which docks and panels (Plasma, Dash to Dock, Unity) show. Windows: the main
// window's taskbar button (ITaskbarList3), its overlay icon and progress bar.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace casement::os {

struct Badge {
    enum class Kind { none, count, mark };
    Kind kind = Kind::none;
    std::uint64_t count = 0;
    friend bool operator==(const Badge&, const Badge&) = default;
};

// What the launcher shows: the badge, and the progress of work under way
// (downloads) from 0 to 1, none when nothing is under way.
struct LauncherState {
    Badge badge;
    std::optional<double> progress;
    friend bool operator==(const LauncherState&, const LauncherState&) = default;
};

class LauncherBadge {
public:
    // For the desktop entry ("quorvanta.desktop"). Connects when first shown.
    explicit LauncherBadge(std::string desktop_entry);
    ~LauncherBadge();
    LauncherBadge(const LauncherBadge&) = delete;
    LauncherBadge& operator=(const LauncherBadge&) = delete;

    // Main thread. Without a session bus (Linux) or before the taskbar button
    // exists (Windows) nothing shows, and nothing fails; Windows holds the
    // latest state for the button.
    void show(const LauncherState& state);
    // Main thread. The desktop made the taskbar button of this native window
    // (Windows: its HWND; again when the shell restarts). Linux has no use for it.
    void window_ready(void* native_window);

    struct Desktop;

private:
    std::string desktop_entry_;
    std::unique_ptr<Desktop> desktop_;
};

}  // namespace casement::os

namespace casement::os {

// What a page's badge script reports: "mark" (setAppBadge() without a
// number), or the count in decimal digits (0 clears it). Anything else, or a
// count past 2^53, is nothing: a page can do no more than set a number.
std::optional<Badge> badge_from_page(std::string_view report);

}  // namespace casement::os
