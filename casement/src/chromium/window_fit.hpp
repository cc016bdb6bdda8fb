#pragma once
// Fitting an engine window to its entry: the viewport at the entry's size,
// the window where the entry puts it. Only the arithmetic and the rules of
// when a resize is done live here, apart from the calls that carry them out,
// so they are testable without an engine.
#include <casement/webview.hpp>

#include <nlohmann/json.hpp>

#include <optional>

namespace casement::chromium {

struct Size {
    long width = 0;
    long height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
struct Point {
    long left = 0;
    long top = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
struct WorkArea {
    Point origin;
    Size size;
    friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

// What a document reads of its window: the viewport and the screen's work area.
struct Measurement {
    Size viewport;
    WorkArea work_area;
    friend bool operator==(const Measurement&, const Measurement&) = default;
};
// From the measuring script's result, [innerWidth, innerHeight, availLeft,
// availTop, availWidth, availHeight]; none for anything else.
std::optional<Measurement> measurement_from(const nlohmann::json& value);

// What the entry asks for, in whole pixels.
struct FitGoal {
    Size viewport;
    std::optional<Point> position;
    bool center = false;
    bool maximized = false;
    bool fullscreen = false;
};
FitGoal fit_goal(const WindowOptions& window);

// The outer size that gives the wanted viewport: the frame around the
// viewport keeps its size, so one resize by the difference fits it.
Size outer_size_for(Size outer, Size viewport, Size wanted);
// Where the window goes: the entry's position, else centred in the work area
// when the entry asks and the area is known; none: where the engine put it.
std::optional<Point> placement(const FitGoal& goal, Size outer, const std::optional<WorkArea>& work_area);

enum class ResizeVerdict {
    wait,     // the viewport has not changed yet: measure again
    done,     // fitted, or changed where the entry's size does not apply, or never seen to change
    correct,  // changed, but not to the entry's size: resize by what is missing
    give_up,  // still not at the entry's size after every correction
};
// After a resize from the viewport `before`, what the latest measure of the
// viewport (none: unreadable) says, with polls_left measures and
// corrections_left corrections still allowed.
ResizeVerdict judge_resize(const FitGoal& goal, Size before, std::optional<Size> now, int polls_left,
                           int corrections_left);

// One window's fit as it goes: its outer size as last set and the resize not
// yet seen by the renderer.
class WindowFitter {
public:
    explicit WindowFitter(FitGoal goal) : goal_(goal) {}

    const FitGoal& goal() const { return goal_; }
    void set_outer_size(Size outer) { outer_ = outer; }
    // False when the viewport is already the entry's or could not be measured.
    bool needs_resize(const std::optional<Measurement>& measured) const {
        return measured && measured->viewport != goal_.viewport;
    }
    // A resize from this viewport begins: the outer size to set.
    Size start_resize(Size viewport);
    bool resize_pending() const { return resized_from_.has_value(); }
    // The verdict on the resize pending; it stops pending unless the verdict is to wait.
    ResizeVerdict judge(std::optional<Size> now, int polls_left, int corrections_left);
    std::optional<Point> placement(const std::optional<WorkArea>& work_area) const {
        return chromium::placement(goal_, outer_, work_area);
    }

private:
    FitGoal goal_;
    Size outer_;
    std::optional<Size> resized_from_;
};

}  // namespace casement::chromium
