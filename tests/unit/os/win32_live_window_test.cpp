// The Win32 backend's decisions about a live window and the desktop, without
// a window: what the styles allow, when a window counts as fullscreen, what
// the maximise toggle does, the monitors' order and the desktop's theme.
#include "win32/desktop_theme.hpp"
#include "win32/live_window_win32.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using casement::Area;
using casement::Monitor;
using casement::WindowTheme;
using casement::win32::FoundMonitor;
using casement::win32::no_menu_item;
using casement::win32::WindowActions;

// The styles NativeWindow gives its windows.
constexpr DWORD framed = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// Has neither WS_CAPTION nor WS_SYSMENU, so a window with these styles has no system menu whose
// close item could be asked.
constexpr DWORD borderless = WS_POPUP | WS_CLIPCHILDREN;
// Kept apart from the two base styles so that a case can take away one box at a time.
constexpr DWORD all_boxes = WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// The inputs of one window_actions call. close_state holds the menu flags of the system menu's
// close item, or no_menu_item where there is none; accepts_close tells whether the window acts on
// WM_CLOSE. An empty expected value means everything allowed and not topmost, so the rows name
// only what differs.
struct ActionsCase {
    const char* name;
    DWORD style, ex_style;
    UINT close_state;
    bool accepts_close;
    WindowActions expected;
};

TEST(WindowActions, FollowTheStylesAndTheSystemMenusCloseItem) {
    // WS_CAPTION is two bits, one of them WS_BORDER, so a test for any of its bits would take a
    // mere border for a caption. Closing needs both a window that accepts WM_CLOSE and a close
    // item that is neither greyed nor disabled; a missing item does not forbid it, and a check
    // mark means nothing.
    const ActionsCase cases[] = {
        {"framed with every box", framed | all_boxes, WS_EX_APPWINDOW, MF_ENABLED, true, {}},
        {"borderless", borderless | all_boxes, 0, MF_ENABLED, true, {.decorated = false}},
        {"a border alone is no caption", WS_POPUP | WS_BORDER | all_boxes, 0, MF_ENABLED, true, {.decorated = false}},
        {"fixed size", framed | WS_MINIMIZEBOX, 0, MF_ENABLED, true, {.resizable = false, .maximizable = false}},
        {"no maximise box", framed | WS_THICKFRAME | WS_MINIMIZEBOX, 0, MF_ENABLED, true, {.maximizable = false}},
        {"no minimise box", framed | WS_THICKFRAME | WS_MAXIMIZEBOX, 0, MF_ENABLED, true, {.minimizable = false}},
        {"close greyed", framed | all_boxes, 0, MF_GRAYED, true, {.closable = false}},
        {"close disabled", framed | all_boxes, 0, MF_DISABLED, true, {.closable = false}},
        {"close greyed and disabled", framed | all_boxes, 0, MF_GRAYED | MF_DISABLED, true, {.closable = false}},
        {"close checked is still enabled", framed | all_boxes, 0, MF_CHECKED, true, {}},
        {"no system menu: WM_CLOSE still closes", borderless | all_boxes, 0, no_menu_item, true, {.decorated = false}},
        {"refuses WM_CLOSE, menu enabled", framed | all_boxes, 0, MF_ENABLED, false, {.closable = false}},
        {"refuses WM_CLOSE, no system menu", borderless | all_boxes, 0, no_menu_item, false,
         {.decorated = false, .closable = false}},
        {"topmost", framed | all_boxes, WS_EX_TOPMOST | WS_EX_APPWINDOW, MF_ENABLED, true, {.always_on_top = true}},
        {"nothing allowed", borderless, WS_EX_TOOLWINDOW, MF_GRAYED, true,
         {false, false, false, false, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(casement::win32::window_actions(c.style, c.ex_style, c.close_state, c.accepts_close), c.expected)
            << c.name;
}

TEST(AreaOfRect, KeepsTheCornerAndMakesInvertedRectsEmpty) {
    // A RECT holds two corners, an Area a corner and a size: 10,20,110,70 becomes 100 by 50 at
    // 10,20. Negative corners are normal for monitors left of or above the primary one, and -32000
    // is where Windows parks minimised windows. An inverted rectangle keeps its corner and gets
    // size zero, never a negative one.
    const std::pair<RECT, Area> cases[] = {
        {{10, 20, 110, 70}, {{10, 20}, {100, 50}}},
        {{-1920, -200, 0, 880}, {{-1920, -200}, {1920, 1080}}},
        {{-32000, -32000, -31840, -31972}, {{-32000, -32000}, {160, 28}}},
        {{5, 5, 5, 5}, {{5, 5}, {0, 0}}},
        {{50, 60, 40, 10}, {{50, 60}, {0, 0}}},
    };
    for (const auto& [rect, area] : cases)
        EXPECT_EQ(casement::win32::area_of(rect), area) << rect.left << "," << rect.top;
}

struct FullscreenCase {
    const char* name;
    DWORD style;
    RECT client;
    bool expected;
};

TEST(FillsMonitor, OnlyACaptionlessClientCoveringTheWholeMonitor) {
    // This monitor starts at x = 1920, so a client area of the right size in the wrong place can
    // be told from one that really covers it.
    const RECT monitor{1920, 0, 3840, 1080};
    // Every edge must reach the monitor's edge or pass it: a bottom of 1079 against 1080 already
    // fails. The style counts as well, since a window with a caption is not fullscreen even when
    // its client area covers the monitor.
    const FullscreenCase cases[] = {
        {"borderless, exactly the monitor", borderless, monitor, true},
        {"borderless, past every edge", borderless, {1900, -10, 3850, 1100}, true},
        {"borderless, a pixel short at the bottom", borderless, {1920, 0, 3840, 1079}, false},
        {"borderless, a pixel short at the left", borderless, {1921, 0, 3840, 1080}, false},
        {"borderless, on the other monitor", borderless, {0, 0, 1920, 1080}, false},
        {"framed, covering the monitor", framed | all_boxes, monitor, false},
        {"a border alone is no caption", WS_POPUP | WS_BORDER, monitor, true},
        {"minimised: no client area", borderless, {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(casement::win32::fills_monitor(c.style, c.client, monitor), c.expected) << c.name;
    // Compared edge by edge, an empty client would cover an empty monitor, so this pair has to be
    // refused on its own.
    EXPECT_FALSE(casement::win32::fills_monitor(borderless, {0, 0, 0, 0}, {0, 0, 0, 0})) << "no monitor";
}

TEST(ToggleMaximize, RestoresAMaximisedWindowAndMaximisesOnlyWithTheBox) {
    using casement::win32::toggle_maximize_command;
    // Restoring does not depend on the styles: the next line gets the same answer without a
    // maximise box, so a maximised window can't get stuck.
    EXPECT_EQ(toggle_maximize_command(true, framed | all_boxes), SW_RESTORE);
    EXPECT_EQ(toggle_maximize_command(true, framed), SW_RESTORE);
    EXPECT_EQ(toggle_maximize_command(false, framed | all_boxes), SW_MAXIMIZE);
    EXPECT_EQ(toggle_maximize_command(false, borderless | all_boxes), SW_MAXIMIZE);
    // A fullscreen window has lost its boxes: maximising would shrink it to the work area.
    EXPECT_EQ(toggle_maximize_command(false, borderless), std::nullopt);
    // A sizing border alone is not enough; the maximise box decides.
    EXPECT_EQ(toggle_maximize_command(false, framed | WS_THICKFRAME), std::nullopt);
}

// Only the name is set, because the order is all that the test below looks at.
Monitor named(const char* name) {
    Monitor monitor;
    monitor.name = name;
    return monitor;
}

// Reduces the monitors to their names so that a failure prints a readable order; one without a
// name shows as a question mark.
std::vector<std::string> names(const std::vector<Monitor>& monitors) {
    std::vector<std::string> result;
    for (const auto& monitor : monitors) result.push_back(monitor.name.value_or("?"));
    return result;
}

TEST(PrimaryFirst, ThePrimaryLeadsAndTheRestKeepTheirOrder) {
    struct Case {
        const char* name;
        std::vector<FoundMonitor> found;
        std::vector<std::string> expected;
    };
    // The flag marks the primary monitor. It moves to the front and the others close up behind it:
    // A, B, C with C primary gives C, A, B, where a plain swap would give C, B, A. With no primary
    // reported the order stays as found.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{named("A"), true}}, {"A"}},
        {"primary already first", {{named("A"), true}, {named("B"), false}, {named("C"), false}}, {"A", "B", "C"}},
        {"primary last", {{named("A"), false}, {named("B"), false}, {named("C"), true}}, {"C", "A", "B"}},
        {"primary in the middle", {{named("A"), false}, {named("B"), true}, {named("C"), false}}, {"B", "A", "C"}},
        {"no primary reported", {{named("A"), false}, {named("B"), false}}, {"A", "B"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(casement::win32::primary_first(c.found)), c.expected) << c.name;
}

TEST(DesktopTheme, DarkOnlyForAppModeZeroWithoutHighContrast) {
    using casement::win32::theme_for;
    struct Case {
        bool high_contrast;
        std::optional<DWORD> apps_use_light_theme;
        WindowTheme expected;
    };
    // Only a value of exactly 0 means dark; 1, other numbers and a missing value mean light. High
    // contrast is decided first and gives light even when the value is 0.
    const Case cases[] = {
        {false, std::nullopt, WindowTheme::light}, {false, 0, WindowTheme::dark},
        {false, 1, WindowTheme::light},            {false, 2, WindowTheme::light},
        {true, 0, WindowTheme::light},             {true, std::nullopt, WindowTheme::light},
    };
    // In the failure message 99 stands for a missing value, as the rows use only 0, 1 and 2.
    for (const auto& c : cases)
        EXPECT_EQ(theme_for(c.high_contrast, c.apps_use_light_theme), c.expected)
            << c.high_contrast << " " << c.apps_use_light_theme.value_or(99);
}

TEST(DesktopTheme, OnlyTheAppModeOrHighContrastMayChangeIt) {
    using casement::win32::may_change_theme;
    // The two inputs that WM_SETTINGCHANGE carries. The area name is compared without regard to
    // case but as a whole, so ImmersiveColorSetX does not match. The high contrast action counts
    // whatever the area says, and a null or empty area is valid input that matches nothing.
    const struct {
        UINT action;
        const wchar_t* area;
        bool expected;
    } cases[] = {
        {0, L"ImmersiveColorSet", true},
        {0, L"immersivecolorset", true},
        {SPI_SETHIGHCONTRAST, nullptr, true},
        {SPI_SETHIGHCONTRAST, L"intl", true},
        {0, nullptr, false},
        {0, L"", false},
        {0, L"intl", false},
        {0, L"Environment", false},
        {0, L"ImmersiveColorSetX", false},
        {SPI_SETDESKWALLPAPER, L"Control Panel\\Desktop", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_change_theme(c.action, c.area), c.expected) << c.action << " " << (c.area ? "area" : "null");
}

TEST(DesktopTheme, AChangeIsReportedOnceHoweverOftenItIsRead) {
    // One watch serves all the readings, so the order of the rows matters: each is compared with
    // the theme before it. The starting theme counts as known, which is why a first reading of
    // light reports nothing.
    casement::win32::DesktopThemeWatch watch(WindowTheme::light);
    const std::pair<WindowTheme, std::optional<WindowTheme>> readings[] = {
        {WindowTheme::light, std::nullopt}, {WindowTheme::dark, WindowTheme::dark},
        {WindowTheme::dark, std::nullopt},  {WindowTheme::dark, std::nullopt},
        {WindowTheme::light, WindowTheme::light}, {WindowTheme::light, std::nullopt},
    };
    int step = 0;
    for (const auto& [read, reported] : readings) EXPECT_EQ(watch.update(read), reported) << "reading " << step++;
}

TEST(ReportedReading, AMinimisedWindowKeepsItsPlaceAndSizeForThePages) {
    casement::WindowFacts before;
    before.inner = {{100, 120}, {800, 600}};
    before.outer = {{92, 90}, {816, 638}};
    before.focused = true;
    // What Windows reports for a minimised window: a position far off the desktop, an empty client
    // area and a small outer size. Passed on as they are, these would look like a move and a
    // resize.
    casement::WindowFacts parked;
    parked.inner = {{-32000, -32000}, {0, 0}};
    parked.outer = {{-32000, -32000}, {160, 28}};
    parked.minimized = true;
    parked.scale_factor = 1.5;
    // The new reading goes first, the last reported one second. Only inner and outer are taken
    // from the second; everything else comes from the new reading.
    const auto reported = casement::win32::reported_reading(parked, before);
    EXPECT_EQ(reported.inner, before.inner);
    EXPECT_EQ(reported.outer, before.outer);
    EXPECT_TRUE(reported.minimized);
    EXPECT_FALSE(reported.focused) << "the rest as read";
    EXPECT_EQ(reported.scale_factor, 1.5);
    // Because the areas were carried over, no move or resize is among the changes; the new scale
    // and the lost focus still are.
    EXPECT_EQ(casement::window_changes(before, reported),
              (std::vector{casement::WindowChange::scale_changed, casement::WindowChange::blurred}));

    // The earlier reading is now the minimised one with its kept areas. The new x of 300 must come
    // through, so the areas are held only while the new reading itself is minimised.
    casement::WindowFacts restored = before;
    restored.inner.position.x = 300;
    EXPECT_EQ(casement::win32::reported_reading(restored, reported), restored) << "not minimised: as read";
}

}  // namespace
