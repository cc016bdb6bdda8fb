#include "chromium/window_fit.hpp"

#include <cmath>

namespace casement::chromium {

std::optional<Measurement> measurement_from(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 6) return std::nullopt;
    for (const auto& number : value)
        if (!number.is_number()) return std::nullopt;
    auto at = [&](std::size_t index) { return value[index].get<long>(); };
    return Measurement{{at(0), at(1)}, {{at(2), at(3)}, {at(4), at(5)}}};
}

FitGoal fit_goal(const WindowOptions& window) {
    FitGoal goal;
    goal.viewport = {std::lround(window.width), std::lround(window.height)};
    if (window.x && window.y) goal.position = Point{std::lround(*window.x), std::lround(*window.y)};
    goal.center = window.center;
    goal.maximized = window.maximized;
    goal.fullscreen = window.fullscreen;
    return goal;
}

Size outer_size_for(Size outer, Size viewport, Size wanted) {
    return {outer.width + wanted.width - viewport.width, outer.height + wanted.height - viewport.height};
}

std::optional<Point> placement(const FitGoal& goal, Size outer, const std::optional<WorkArea>& work_area) {
    if (goal.position) return goal.position;
    if (!goal.center || !work_area) return std::nullopt;
    return Point{work_area->origin.left + (work_area->size.width - outer.width) / 2,
                 work_area->origin.top + (work_area->size.height - outer.height) / 2};
}

ResizeVerdict judge_resize(const FitGoal& goal, Size before, std::optional<Size> now, int polls_left,
                           int corrections_left) {
    // Any change will do: a maximised window ends at another size than the entry's.
    const bool changed = now && *now != before;
    if (!changed && polls_left > 0) return ResizeVerdict::wait;
    const bool fitted = changed && *now == goal.viewport;
    if (!changed || fitted || goal.maximized || goal.fullscreen) return ResizeVerdict::done;
    // On a busy machine the first document can be measured before the
    // engine has laid out its own frame, and the one resize then comes out
    // short by that frame: what is still missing is added.
    return corrections_left > 0 ? ResizeVerdict::correct : ResizeVerdict::give_up;
}

Size WindowFitter::start_resize(Size viewport) {
    resized_from_ = viewport;
    outer_ = outer_size_for(outer_, viewport, goal_.viewport);
    return outer_;
}

ResizeVerdict WindowFitter::judge(std::optional<Size> now, int polls_left, int corrections_left) {
    if (!resized_from_) return ResizeVerdict::done;
    const auto verdict = judge_resize(goal_, *resized_from_, now, polls_left, corrections_left);
    if (verdict != ResizeVerdict::wait) resized_from_.reset();
    return verdict;
}

}  // namespace casement::chromium
