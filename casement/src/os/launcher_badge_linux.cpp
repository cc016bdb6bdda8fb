/*
 * Turns a launcher state into one D-Bus signal, sent over the connection that Desktop holds. The
 * first call to show opens that connection and later calls reuse it. Once an open or a send has
 * failed, the bus pointer is null and each later show returns without doing anything.
 */
#include "os/launcher_badge.hpp"

#include <systemd/sd-bus.h>

namespace casement::os {

struct LauncherBadge::Desktop {
    sd_bus* bus = nullptr;
    bool tried = false;
    ~Desktop() {
        if (bus) sd_bus_flush_close_unref(bus);
    }
};

LauncherBadge::LauncherBadge(std::string desktop_entry)
    : desktop_entry_(std::move(desktop_entry)), desktop_(std::make_unique<Desktop>()) {}

LauncherBadge::~LauncherBadge() = default;

void LauncherBadge::window_ready(void*) {}

void LauncherBadge::show(const LauncherState& state) {
    const auto& badge = state.badge;
    if (!desktop_->tried) {
        // Set before the attempt, so a failed open is not repeated at each badge change.
        desktop_->tried = true;
        if (sd_bus_open_user(&desktop_->bus) < 0) desktop_->bus = nullptr;
    }
    if (!desktop_->bus) return;
    const std::string app = "application://" + desktop_entry_;
    // Each property is sent every time, so a dock that starts late is told all of it.
    const int r = sd_bus_emit_signal(desktop_->bus, "/com/canonical/unity/launcherentry/quorvanta",
                                     "com.canonical.Unity.LauncherEntry", "Update", "sa{sv}", app.c_str(), 5,
                                     "count", "x", static_cast<std::int64_t>(badge.count), "count-visible", "b",
                                     badge.kind == Badge::Kind::count ? 1 : 0, "urgent", "b",
                                     badge.kind == Badge::Kind::mark ? 1 : 0, "progress", "d",
                                     state.progress.value_or(0.0), "progress-visible", "b",
                                     state.progress ? 1 : 0);
    // A bus that went away is not asked again.
    if (r < 0 || sd_bus_flush(desktop_->bus) < 0) {
        // Released and nulled together, so the destructor's check finds nothing to release a
        // second time.
        sd_bus_flush_close_unref(desktop_->bus);
        desktop_->bus = nullptr;
    }
}

}  // namespace casement::os
