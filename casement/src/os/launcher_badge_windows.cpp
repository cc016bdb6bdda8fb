#include "os/launcher_badge.hpp"

namespace casement::os {

// The taskbar's overlay icon and progress are not drawn yet: nothing shows on Windows.
struct LauncherBadge::Bus {};

LauncherBadge::LauncherBadge(std::string desktop_entry)
    : desktop_entry_(std::move(desktop_entry)), bus_(std::make_unique<Bus>()) {}

LauncherBadge::~LauncherBadge() = default;

void LauncherBadge::show(const LauncherState&) {}

}  // namespace casement::os
