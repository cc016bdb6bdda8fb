/*
 * Hands each launcher state, and each window whose taskbar button has been made, to the one
 * TaskbarButton that Desktop holds for as long as the badge lives.
 */
#include "os/launcher_badge.hpp"

#include "os/taskbar_button_windows.hpp"

namespace casement::os {

struct LauncherBadge::Desktop {
    TaskbarButton button;
};

LauncherBadge::LauncherBadge(std::string desktop_entry)
    : desktop_entry_(std::move(desktop_entry)), desktop_(std::make_unique<Desktop>()) {}

LauncherBadge::~LauncherBadge() = default;

void LauncherBadge::show(const LauncherState& state) { desktop_->button.show(state); }

void LauncherBadge::window_ready(void* native_window) {
    desktop_->button.button_created(static_cast<HWND>(native_window));
}

}  // namespace casement::os
