// The rules that turn what the X server and the window manager report into a
// window's and the desktop's facts, and the monitor a point or window is on.
#include "x11/live_reading.hpp"

#include <casement/live_window.hpp>

#include <gtest/gtest.h>

namespace {

using casement::Area;
using casement::Monitor;
using casement::x11::WindowReading;

// The extents are read as left, right, top, bottom: 1, 2, 20, 3 move the outer corner from (101,
// 120) to (100, 100) and grow 900 by 600 to 903 by 623.
TEST(LiveReading, FrameAndStatesMakeTheFacts) {
    WindowReading reading;
    reading.client = Area{{101, 120}, {900, 600}};
    reading.frame_extents = std::vector<std::uint32_t>{1, 2, 20, 3};
    reading.shown = WindowReading::Shown::normal;
    reading.active = true;
    // Just the vertical half of maximising is listed, without its horizontal partner, so the
    // window must not count as maximised.
    reading.states = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_ABOVE"};
    casement::WindowOptions entry;
    // The entry asks for both at once: maximizable has to give way to resizable being false.
    entry.maximizable = true;
    entry.resizable = false;
    auto facts = casement::x11::window_facts(reading, entry);
    EXPECT_EQ(facts.inner, (Area{{101, 120}, {900, 600}}));
    EXPECT_EQ(facts.outer, (Area{{100, 100}, {903, 623}}));
    EXPECT_FALSE(facts.maximized) << "maximised one way only";
    EXPECT_TRUE(facts.always_on_top);
    EXPECT_TRUE(facts.focused);
    EXPECT_TRUE(facts.visible);
    EXPECT_FALSE(facts.maximizable) << "a window that cannot be resized cannot be maximised";
}

TEST(LiveReading, ShownStates) {
    struct Case {
        WindowReading::Shown shown;
        std::vector<std::string> states;
        bool active;
        bool minimized, visible, focused;
    };
    // Columns are shown, states, active, then the expected minimized, visible, focused. The hidden
    // state alone makes a window minimised even when it is shown as normal, and a minimised window
    // still counts as visible; a withdrawn one is neither.
    const Case cases[] = {
        {WindowReading::Shown::normal, {}, true, false, true, true},
        {WindowReading::Shown::iconic, {}, true, true, true, false},  // a minimised window has no focus
        {WindowReading::Shown::normal, {"_NET_WM_STATE_HIDDEN"}, false, true, true, false},
        {WindowReading::Shown::withdrawn, {}, false, false, false, false},
    };
    for (const auto& c : cases) {
        WindowReading reading;
        reading.shown = c.shown;
        reading.states = c.states;
        reading.active = c.active;
        auto facts = casement::x11::window_facts(reading, {});
        EXPECT_EQ(facts.minimized, c.minimized) << static_cast<int>(c.shown);
        EXPECT_EQ(facts.visible, c.visible) << static_cast<int>(c.shown);
        EXPECT_EQ(facts.focused, c.focused) << static_cast<int>(c.shown);
        EXPECT_EQ(facts.outer, facts.inner) << "no frame: the outer area is the client's";
    }
}

TEST(LiveReading, WorkAreasAreTheDesktopsClippedToEachMonitor) {
    // Two monitors side by side, a panel along the top of both, a dock on the right one.
    std::vector<Monitor> monitors{{"L", {{0, 0}, {1920, 1080}}, {}, 1}, {"R", {{1920, 0}, {1280, 1024}}, {}, 1}};
    // The list holds four numbers for each desktop, so desktop 1 takes the second four: origin (0,
    // 30), size 3100 by 1050, spanning both monitors.
    auto work = casement::x11::current_work_area({0, 0, 10, 10, 0, 30, 3100, 1050}, 1);
    ASSERT_TRUE(work);
    casement::x11::clip_work_areas(monitors, work);
    // The left monitor loses the 30 rows of the panel. The right one runs from 1920 to 3100, which
    // is 1180 wide, and from 30 to its own bottom at 1024, which is 994 high.
    EXPECT_EQ(monitors[0].work_area, (Area{{0, 30}, {1920, 1050}}));
    EXPECT_EQ(monitors[1].work_area, (Area{{1920, 30}, {1180, 994}}));

    EXPECT_FALSE(casement::x11::current_work_area({0, 0, 10, 10}, 1)) << "no entry for that desktop";
    // Run on the list that was already clipped, so this also shows that having no work area puts
    // the full monitor area back.
    casement::x11::clip_work_areas(monitors, std::nullopt);
    EXPECT_EQ(monitors[1].work_area, monitors[1].area);
}

TEST(LiveReading, TheMonitorOfAPointAndOfAWindow) {
    const std::vector<Monitor> monitors{{"L", {{0, 0}, {1920, 1080}}, {}, 1}, {"R", {{1920, 0}, {1280, 1024}}, {}, 1}};
    struct Case {
        const char* what;
        Area window;
        std::optional<std::size_t> monitor;
    };
    // The second window spans x 1800 to 2600: 120 columns on the left monitor and 680 on the
    // right. The last two overlap no monitor and go to the nearest.
    const Case windows[] = {
        {"inside the left", {{10, 10}, {800, 600}}, 0},
        {"mostly on the right", {{1800, 0}, {800, 600}}, 1},
        {"off every screen, nearest the right", {{4000, 100}, {100, 100}}, 1},
        {"above the left", {{100, -900}, {300, 200}}, 0},
    };
    for (const auto& c : windows) EXPECT_EQ(casement::monitor_of(monitors, c.window), c.monitor) << c.what;
    // Right and bottom edges are exclusive: x 1919 is the left monitor's last column and x 1920
    // the right one's first.
    EXPECT_EQ(casement::monitor_at(monitors, {1919, 1079}), 0u);
    EXPECT_EQ(casement::monitor_at(monitors, {1920, 0}), 1u);
    EXPECT_EQ(casement::monitor_at(monitors, {1920, 1030}), std::nullopt) << "below the shorter right monitor";
    EXPECT_EQ(casement::monitor_of({}, windows[0].window), std::nullopt);
}

}  // namespace
