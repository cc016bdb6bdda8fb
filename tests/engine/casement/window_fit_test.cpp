// The arithmetic of fitting an engine window to its entry, and the rules of
// when a resize is done, without an engine.
#include "chromium/window_fit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace casement::chromium {
namespace {

// The viewport each goal below asks for, unless a test sets another. Sizes in the tables are
// picked so that their distance from 1280 x 800 is easy to work out.
const Size entry{1280, 800};

FitGoal goal_of(Size viewport, bool maximized = false, bool fullscreen = false) {
    FitGoal goal;
    goal.viewport = viewport;
    goal.maximized = maximized;
    goal.fullscreen = fullscreen;
    return goal;
}

// One resize request: the outer size and viewport as last seen, the viewport wanted, and the outer
// size to ask for.
struct OuterSizeCase {
    std::string name;
    Size outer, viewport, wanted, expected;
};

class OuterSize : public ::testing::TestWithParam<OuterSizeCase> {};

// The frame is taken as outer size minus viewport and added to the wanted viewport, each side for
// itself. In the case Grows that is 1300 - 1200 = 100 and 900 - 780 = 120, so 1280 x 800 needs an
// outer size of 1380 x 920. With no sizes known the frame counts as zero and the wanted size
// itself is asked for.
TEST_P(OuterSize, KeepsTheFrameAroundTheViewport) {
    const auto& c = GetParam();
    EXPECT_EQ(outer_size_for(c.outer, c.viewport, c.wanted), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OuterSize,
                         ::testing::Values(OuterSizeCase{"Grows", {1300, 900}, {1200, 780}, entry, {1380, 920}},
                                           OuterSizeCase{"Shrinks", {2000, 1500}, {1900, 1400}, entry, {1380, 900}},
                                           OuterSizeCase{"AlreadyFitted", {1380, 920}, entry, entry, {1380, 920}},
                                           OuterSizeCase{"OneSideOnly", {1300, 900}, {1280, 760}, entry, {1300, 940}},
                                           // The engine may report no frame at all yet.
                                           OuterSizeCase{"FromNothing", {0, 0}, {0, 0}, entry, entry}),
                         [](const auto& info) { return info.param.name; });

// The wishes of an entry beside what is known of the screen. An absent expected point means that
// the window is not moved at all.
struct PlacementCase {
    std::string name;
    std::optional<Point> position;
    bool center;
    Size outer;
    std::optional<WorkArea> work_area;
    std::optional<Point> expected;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, IsTheEntrysPositionElseCentredInTheWorkArea) {
    const auto& c = GetParam();
    auto goal = goal_of(entry);
    goal.position = c.position;
    goal.center = c.center;
    EXPECT_EQ(placement(goal, c.outer, c.work_area), c.expected);
}

const WorkArea full_hd{{0, 0}, {1920, 1080}};

// Centring halves the space left over and adds the work area's origin: (1920 - 1300) / 2 = 310 on
// the first screen, and 1920 + 310 = 2230 on the second. An odd remainder drops its half, so 619
// gives 309. A window larger than the area gets a negative offset, (1920 - 2000) / 2 = -40, and so
// sticks out equally on both sides instead of being pinned to a corner.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        PlacementCase{"EntrysPosition", Point{10, 20}, false, {1300, 900}, full_hd, Point{10, 20}},
        PlacementCase{"EntrysPositionBeforeCentring", Point{10, 20}, true, {1300, 900}, full_hd, Point{10, 20}},
        PlacementCase{"Centred", std::nullopt, true, {1300, 900}, full_hd, Point{310, 90}},
        // A second monitor, with a panel along the top.
        PlacementCase{"CentredInAnOffsetWorkArea", std::nullopt, true, {1300, 900}, WorkArea{{1920, 30}, {1920, 1050}},
                      Point{2230, 105}},
        PlacementCase{"CentredWithAnOddRemainder", std::nullopt, true, {1301, 901}, full_hd, Point{309, 89}},
        PlacementCase{"CentredWhenLargerThanTheWorkArea", std::nullopt, true, {2000, 1200}, full_hd, Point{-40, -60}},
        PlacementCase{"CentringWithoutAWorkArea", std::nullopt, true, {1300, 900}, std::nullopt, std::nullopt},
        PlacementCase{"NoWishes", std::nullopt, false, {1300, 900}, full_hd, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// One reading of the viewport after a resize was asked for. The size before the request is needed
// to tell a viewport that has not reacted yet from one that reacted with the wrong size.
struct ResizeCase {
    std::string name;
    FitGoal goal;
    Size before;
    std::optional<Size> now;  // absent: the viewport could not be read
    int polls_left;
    int corrections_left;
    ResizeVerdict expected;
};

class Resize : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(Resize, IsDoneFittedOrCorrected) {
    const auto& c = GetParam();
    EXPECT_EQ(judge_resize(c.goal, c.before, c.now, c.polls_left, c.corrections_left), c.expected);
}

// The viewport before the resize, the same size as in the case Grows. It differs from the goal on
// both sides, so an unchanged reading can't pass for a fitted one.
const Size before{1200, 780};

// An unchanged or unreadable viewport is waited for while polls are left, and accepted as it is
// when they run out, so a window that ignores the request can't hold things up. A changed viewport
// that misses the goal is corrected while corrections are left and given up after that. When
// maximized or fullscreen, a change to a size other than the goal's is enough, since the screen
// decides the size then.
INSTANTIATE_TEST_SUITE_P(
    Cases, Resize,
    ::testing::Values(
        ResizeCase{"NotChangedYet", goal_of(entry), before, before, 5, 3, ResizeVerdict::wait},
        ResizeCase{"UnreadableYet", goal_of(entry), before, std::nullopt, 5, 3, ResizeVerdict::wait},
        ResizeCase{"NeverChanged", goal_of(entry), before, before, 0, 3, ResizeVerdict::done},
        ResizeCase{"UnreadableToTheLastPoll", goal_of(entry), before, std::nullopt, 0, 3, ResizeVerdict::done},
        ResizeCase{"Fitted", goal_of(entry), before, entry, 5, 3, ResizeVerdict::done},
        ResizeCase{"FittedAtTheLastCorrection", goal_of(entry), before, entry, 5, 0, ResizeVerdict::done},
        // The first document was measured before the engine laid out its frame.
        ResizeCase{"ShortByTheFrame", goal_of(entry), before, Size{1280, 760}, 5, 3, ResizeVerdict::correct},
        ResizeCase{"OnlyTheWidthChanged", goal_of(entry), before, Size{1280, 780}, 5, 3, ResizeVerdict::correct},
        ResizeCase{"ShortAfterEveryCorrection", goal_of(entry), before, Size{1280, 760}, 5, 0, ResizeVerdict::give_up},
        ResizeCase{"Maximised", goal_of(entry, true), before, Size{1920, 1040}, 5, 3, ResizeVerdict::done},
        ResizeCase{"Fullscreen", goal_of(entry, false, true), before, Size{1920, 1080}, 5, 0, ResizeVerdict::done}),
    [](const auto& info) { return info.param.name; });

struct MeasurementCase {
    std::string name;
    std::string json;
    std::optional<Measurement> expected;
};

class MeasurementReading : public ::testing::TestWithParam<MeasurementCase> {};

// The array holds the viewport's width and height, then the work area's x, y, width and height. A
// wrong count or a single value of another type rejects the whole reading, so no half-filled
// measurement reaches the fitter.
TEST_P(MeasurementReading, TakesSixNumbersOrNothing) {
    EXPECT_EQ(measurement_from(nlohmann::json::parse(GetParam().json)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasurementReading,
    ::testing::Values(
        MeasurementCase{"SixNumbers", "[1200, 780, 0, 30, 1920, 1050]",
                        Measurement{{1200, 780}, {{0, 30}, {1920, 1050}}}},
        MeasurementCase{"WholeNumbersWrittenAsFractions", "[1200.0, 780.0, 0, 0, 1920, 1080]",
                        Measurement{{1200, 780}, {{0, 0}, {1920, 1080}}}},
        MeasurementCase{"FiveNumbers", "[1200, 780, 0, 30, 1920]", std::nullopt},
        MeasurementCase{"ATextAmongThem", R"([1200, "780", 0, 30, 1920, 1050])", std::nullopt},
        MeasurementCase{"Null", "null", std::nullopt},
        MeasurementCase{"AnObject", R"({"innerWidth": 1200})", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Sizes and coordinates go to the nearest whole number, with a half going up here: 799.6 becomes
// 800, 10.5 becomes 11 and 20.2 becomes 20.
TEST(FitGoal, RoundsTheEntryAndTakesAPositionOnlyWithBothCoordinates) {
    WindowOptions window;
    window.width = 1280.4;
    window.height = 799.6;
    window.x = 10.5;
    // Only x is set so far. A lone coordinate gives no position, rather than one with an invented
    // y.
    auto goal = fit_goal(window);
    EXPECT_EQ(goal.viewport, (Size{1280, 800}));
    EXPECT_EQ(goal.position, std::nullopt);
    window.y = 20.2;
    window.center = true;
    window.maximized = true;
    goal = fit_goal(window);
    EXPECT_EQ(goal.position, (Point{11, 20}));
    EXPECT_TRUE(goal.center);
    EXPECT_TRUE(goal.maximized);
    EXPECT_FALSE(goal.fullscreen);
}

// One window from the engine's first size to its entry's, with one correction.
TEST(WindowFitter, ResizesUntilTheRendererHasTheEntrysSize) {
    auto goal = goal_of(entry);
    goal.center = true;
    WindowFitter fitter(goal);
    // The outer size comes first, because start_resize works out the frame from it: 1300 x 900
    // around a viewport of 1200 x 780 is a frame of 100 x 120.
    fitter.set_outer_size({1300, 900});
    EXPECT_FALSE(fitter.resize_pending());
    // Without a measurement there is nothing to compare with the goal, so no resize is started,
    // just as for a viewport that already fits.
    EXPECT_FALSE(fitter.needs_resize(std::nullopt));
    EXPECT_FALSE(fitter.needs_resize(Measurement{entry, full_hd}));
    ASSERT_TRUE(fitter.needs_resize(Measurement{before, full_hd}));

    EXPECT_EQ(fitter.start_resize(before), (Size{1380, 920}));
    EXPECT_TRUE(fitter.resize_pending());
    EXPECT_EQ(fitter.judge(before, 3, 1), ResizeVerdict::wait);
    EXPECT_TRUE(fitter.resize_pending());
    // A verdict of correct ends the pending resize, while wait keeps it. The correction has to be
    // started by a new call of start_resize.
    EXPECT_EQ(fitter.judge(Size{1270, 790}, 2, 1), ResizeVerdict::correct);
    EXPECT_FALSE(fitter.resize_pending());

    // The fitter now counts from the 1380 x 920 it asked for last, not from the first outer size.
    // The frame comes out as 110 x 130, which makes 1390 x 930.
    EXPECT_EQ(fitter.start_resize({1270, 790}), (Size{1390, 930}));
    EXPECT_EQ(fitter.judge(entry, 200, 0), ResizeVerdict::done);
    EXPECT_FALSE(fitter.resize_pending());
    // Centred at the size it ended with.
    EXPECT_EQ(fitter.placement(full_hd), (Point{265, 75}));
}

}  // namespace
}  // namespace casement::chromium
