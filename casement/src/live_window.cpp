/*
 * Compares two states of a window to list what changed, and finds the monitor that a point or a
 * window belongs to. Areas are half-open: the pixel at position plus size is already outside, so
 * monitors placed edge to edge share none. Edges are computed in 64 bits so that adding a size to
 * a position near the integer limit cannot wrap.
 */
#include <casement/live_window.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace casement {

namespace {

std::int64_t right(const Area& area) { return std::int64_t(area.position.x) + area.size.width; }
std::int64_t bottom(const Area& area) { return std::int64_t(area.position.y) + area.size.height; }

std::int64_t overlap(const Area& a, const Area& b) {
    const auto width = std::min(right(a), right(b)) - std::max<std::int64_t>(a.position.x, b.position.x);
    const auto height = std::min(bottom(a), bottom(b)) - std::max<std::int64_t>(a.position.y, b.position.y);
    // Both extents must be positive: areas apart on both axes, say by 10 each way, would otherwise
    // multiply to an overlap of 100.
    return width > 0 && height > 0 ? width * height : 0;
}

// Squared distance from the point to the nearest point of the area.
std::int64_t distance(const Area& area, std::int64_t x, std::int64_t y) {
    // Zero within the span. The last column is right - 1, so for columns 0 to 99 an x of 105 is 6
    // away.
    const auto dx = std::max<std::int64_t>({area.position.x - x, 0, x - (right(area) - 1)});
    const auto dy = std::max<std::int64_t>({area.position.y - y, 0, y - (bottom(area) - 1)});
    return dx * dx + dy * dy;
}

}  // namespace

std::vector<WindowChange> window_changes(const WindowFacts& before, const WindowFacts& after) {
    std::vector<WindowChange> changes;
    if (after.scale_factor != before.scale_factor) changes.push_back(WindowChange::scale_changed);
    if (after.inner.size != before.inner.size) changes.push_back(WindowChange::resized);
    if (after.inner.position != before.inner.position) changes.push_back(WindowChange::moved);
    if (after.focused != before.focused) changes.push_back(after.focused ? WindowChange::focused : WindowChange::blurred);
    return changes;
}

bool Area::contains(Point point) const {
    return point.x >= position.x && point.y >= position.y && point.x < right(*this) && point.y < bottom(*this);
}

std::optional<std::size_t> monitor_at(const std::vector<Monitor>& monitors, Point point) {
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].area.contains(point)) return i;
    return std::nullopt;
}

// The largest overlap wins, and a tie keeps the earlier monitor. A window that touches none goes
// to the monitor nearest its centre, so only an empty list gives no answer.
std::optional<std::size_t> monitor_of(const std::vector<Monitor>& monitors, const Area& window) {
    if (monitors.empty()) return std::nullopt;
    std::optional<std::size_t> best;
    std::int64_t most = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (auto shared = overlap(monitors[i].area, window); shared > most) most = shared, best = i;
    if (best) return best;
    const auto x = std::int64_t(window.position.x) + window.size.width / 2;
    const auto y = std::int64_t(window.position.y) + window.size.height / 2;
    std::size_t nearest = 0;
    auto least = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (auto d = distance(monitors[i].area, x, y); d < least) least = d, nearest = i;
    return nearest;
}

}  // namespace casement
