// The Win32 backend's reading of a live window and of the desktop, on real
// windows of the backend's (NativeWindow) under Wine on a virtual display:
// the window is moved, resized, maximised, minimised and changed through
// Win32, and the facts read back are what was done and what Win32 reports
// on its own. Run by live_window_test.sh, which sets the display's DPI and
// names it in LIVE_WINDOW_DPI.
#include "win32/desktop_theme.hpp"
#include "win32/dpi.hpp"
#include "win32/live_window_win32.hpp"
#include "win32/native_window.hpp"

#include <casement/live_window.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using casement::Area;
using casement::WindowFacts;
using casement::WindowOptions;
using casement::WindowTheme;
using casement::win32::area_of;
using casement::win32::NativeWindow;
using casement::win32::read_desktop_facts;
using casement::win32::read_window_facts;

// The DPI the display was started with, taken from outside the program so that the backend's
// figures are not checked against themselves. Without the variable it is 96, the Windows default.
UINT expected_dpi() {
    const char* dpi = std::getenv("LIVE_WINDOW_DPI");
    return dpi ? static_cast<UINT>(std::atoi(dpi)) : USER_DEFAULT_SCREEN_DPI;
}

// Runs what the window's messages set off, so its state is settled.
void settle() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// Opens a shown window with the caller's options, replacing their label and title. A failure is
// recorded and null returned, because GoogleTest's ASSERT macros work only in functions returning
// void; callers therefore assert the pointer before using it.
std::unique_ptr<NativeWindow> open(WindowOptions options, casement::win32::WindowEvents events = {}) {
    options.label = "main";
    options.title = "Live window";
    auto window = NativeWindow::create(options, L"casement.live-window-test", std::move(events));
    if (!window) {
        ADD_FAILURE() << window.error().message;
        return nullptr;
    }
    (*window)->show();
    settle();
    return std::move(*window);
}

// Handles pending messages first, so the facts are those after the last Win32 call. A failed
// reading marks the test as failed and gives default facts, which lets the remaining checks run.
WindowFacts facts_of(const NativeWindow& window) {
    settle();
    // Whether the window accepts closing is passed in from the window object; the rest is read
    // from the handle.
    auto facts = read_window_facts(window.handle(), window.accepts_close());
    if (!facts) {
        ADD_FAILURE() << facts.error().message;
        return {};
    }
    return *facts;
}

RECT window_rect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// cbSize must be set before the call, or GetMonitorInfoW fails. The nearest monitor is taken, so a
// window partly or wholly off the screen still gets one.
MONITORINFO monitor_of(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
    return info;
}

bool contains(const Area& outer, const Area& inner) {
    // Edges may touch, so an area contains itself. The sums are made in 64 bits because a signed
    // position plus an unsigned width would wrap: -1000 plus 700 would come out near 4294966996
    // and not as -300.
    return inner.position.x >= outer.position.x && inner.position.y >= outer.position.y &&
           std::int64_t(inner.position.x) + inner.size.width <= std::int64_t(outer.position.x) + outer.size.width &&
           std::int64_t(inner.position.y) + inner.size.height <= std::int64_t(outer.position.y) + outer.size.height;
}

class LiveWindow : public ::testing::Test {
protected:
    // As the program does before its first window, so that every place is in physical pixels.
    static void SetUpTestSuite() { casement::win32::declare_per_monitor_dpi_awareness(); }
};

TEST_F(LiveWindow, PlaceAndSizeAreWhereWin32PutTheWindowWithTheFrameAround) {
    auto window = open({});
    ASSERT_TRUE(window);
    HWND handle = window->handle();
    // An odd place and size, unlike what a default window would have, so facts left over from
    // creation would not match.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, 210, 150, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE));
    const auto facts = facts_of(*window);
    EXPECT_EQ(facts.outer, (Area{{210, 150}, {700, 500}}));
    EXPECT_EQ(facts.outer, area_of(window_rect(handle)));
    // The client area sits inside the frame that Win32 adds for the style at the window's DPI.
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(handle, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(handle, GWL_EXSTYLE));
    // Measures the frame with a 100 by 100 client area; what comes back beyond 100 is the frame.
    // If the width came back as 116, the frame would take 16 and the client area of a 700 wide
    // window would be 684.
    const SIZE with_frame = casement::win32::outer_size_for_client({100, 100}, style, ex_style, expected_dpi());
    EXPECT_EQ(facts.inner.size.width, 700u - (with_frame.cx - 100));
    EXPECT_EQ(facts.inner.size.height, 500u - (with_frame.cy - 100));
    // The point starts as {0, 0}, the client area's own origin, and the next call turns it into
    // screen coordinates.
    POINT corner{};
    ::ClientToScreen(handle, &corner);
    EXPECT_EQ(facts.inner.position, (casement::Point{corner.x, corner.y}));
    EXPECT_TRUE(contains(facts.outer, facts.inner));
    EXPECT_GT(facts.inner.position.y, facts.outer.position.y) << "the caption is above the client area";
    // The scale is the DPI over 96, so 120 DPI gives 1.25. The division is the same as expected of
    // the backend, so exact equality holds.
    EXPECT_EQ(facts.scale_factor, expected_dpi() / 96.0);
    EXPECT_TRUE(facts.visible);
    EXPECT_TRUE(facts.enabled);
    EXPECT_FALSE(facts.fullscreen);
    EXPECT_FALSE(facts.minimized);
    EXPECT_FALSE(facts.maximized);

    // Resized from the client's side, as the web view would be.
    const SIZE outer = casement::win32::outer_size_for_client({640, 360}, style, ex_style, expected_dpi());
    // The outer size is worked out from the wanted client size, so exactly 640 by 360 must be read
    // back. The negative x also checks that positions are kept signed.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, -40, 30, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE));
    const auto moved = facts_of(*window);
    EXPECT_EQ(moved.inner.size, (casement::Extent{640, 360}));
    EXPECT_EQ(moved.outer.position, (casement::Point{-40, 30})) << "left of the screen's edge";
}

TEST_F(LiveWindow, MaximiseToggleCoversTheWorkAreaAndRestoresThePlace) {
    auto window = open({});
    ASSERT_TRUE(window);
    HWND handle = window->handle();
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, 300, 200, 800, 600, SWP_NOZORDER));
    const auto before = facts_of(*window);

    // The toggle takes its direction from the window's present state: this call maximises and the
    // same call further down restores.
    casement::win32::toggle_window_maximized(handle);
    const auto maximized = facts_of(*window);
    EXPECT_TRUE(::IsZoomed(handle));
    EXPECT_TRUE(maximized.maximized);
    EXPECT_FALSE(maximized.minimized);
    EXPECT_EQ(maximized.outer, area_of(window_rect(handle)));
    // The frame of a maximised window hangs past the work area; its client area fills it.
    const auto work_area = area_of(monitor_of(handle).rcWork);
    // Containment and not equality, because how far the frame hangs over depends on the DPI and
    // style. The outer area must reach at least the work area's edges, and the client area must
    // stay within them.
    EXPECT_TRUE(contains(maximized.outer, work_area));
    EXPECT_TRUE(contains(work_area, maximized.inner));
    EXPECT_GT(maximized.inner.size.width, before.inner.size.width);
    EXPECT_FALSE(maximized.fullscreen) << "a framed window is never fullscreen";

    casement::win32::toggle_window_maximized(handle);
    const auto restored = facts_of(*window);
    EXPECT_FALSE(::IsZoomed(handle));
    EXPECT_FALSE(restored.maximized);
    // Both areas are compared with those read before maximising, so a restore to the right size in
    // the wrong place would fail.
    EXPECT_EQ(restored.outer, before.outer);
    EXPECT_EQ(restored.inner, before.inner);
}

// Without the maximise box the toggle has to do nothing at all, so the outer area is compared as
// well as the maximised state.
TEST_F(LiveWindow, TheToggleLeavesAWindowWithoutMaximiseBoxAlone) {
    WindowOptions options;
    options.maximizable = false;
    auto window = open(options);
    ASSERT_TRUE(window);
    const auto before = facts_of(*window);
    casement::win32::toggle_window_maximized(window->handle());
    const auto after = facts_of(*window);
    EXPECT_FALSE(::IsZoomed(window->handle()));
    EXPECT_FALSE(after.maximized);
    EXPECT_EQ(after.outer, before.outer);
}

TEST_F(LiveWindow, MinimisedAndRestoredThroughWin32) {
    auto window = open({});
    ASSERT_TRUE(window);
    HWND handle = window->handle();
    ::ShowWindow(handle, SW_MINIMIZE);
    const auto minimized = facts_of(*window);
    EXPECT_TRUE(::IsIconic(handle));
    EXPECT_TRUE(minimized.minimized);
    EXPECT_FALSE(minimized.maximized);
    EXPECT_TRUE(minimized.visible) << "a minimised window is still shown, as its button";
    // Where a minimised window is kept is up to the system, so the place is compared with what
    // GetWindowRect says and not with fixed numbers.
    EXPECT_EQ(minimized.outer, area_of(window_rect(handle)));
    EXPECT_FALSE(minimized.fullscreen);

    ::ShowWindow(handle, SW_RESTORE);
    const auto restored = facts_of(*window);
    EXPECT_FALSE(restored.minimized);
    // A width above zero shows that the client area is back; its exact size is not at issue here.
    EXPECT_GT(restored.inner.size.width, 0u);
}

TEST_F(LiveWindow, FullscreenWindowCoversItsMonitor) {
    WindowOptions options;
    options.fullscreen = true;
    auto window = open(options);
    ASSERT_TRUE(window);
    const auto facts = facts_of(*window);
    // The monitor's whole area is used and not its work area, since a fullscreen window also
    // covers the taskbar. With no frame, inner and outer areas are the same.
    const auto monitor = area_of(monitor_of(window->handle()).rcMonitor);
    EXPECT_TRUE(facts.fullscreen);
    EXPECT_EQ(facts.inner, monitor);
    EXPECT_EQ(facts.outer, monitor);
    EXPECT_FALSE(facts.decorated);
}

TEST_F(LiveWindow, HiddenAndDisabledAsWin32SaysAndFocusOnTheForegroundWindow) {
    WindowOptions hidden_options;
    // open() calls show() on this window too; the check below expects it to stay hidden until
    // Win32 is told to show it.
    hidden_options.visible = false;
    auto hidden = open(hidden_options);
    ASSERT_TRUE(hidden);
    EXPECT_FALSE(facts_of(*hidden).visible);
    ::ShowWindow(hidden->handle(), SW_SHOWNOACTIVATE);
    EXPECT_TRUE(facts_of(*hidden).visible);

    auto first = open({});
    auto second = open({});
    ASSERT_TRUE(first && second);
    ::EnableWindow(first->handle(), FALSE);
    EXPECT_FALSE(facts_of(*first).enabled);
    EXPECT_TRUE(facts_of(*second).enabled);
    ::EnableWindow(first->handle(), TRUE);
    EXPECT_TRUE(facts_of(*first).enabled);

    // Each window is brought to the front in turn, so the result cannot depend on which one was
    // opened last.
    for (auto [front, other] : {std::pair{first.get(), second.get()}, std::pair{second.get(), first.get()}}) {
        ::SetForegroundWindow(front->handle());
        settle();
        // Checks the premise with Win32 itself: if the window did not come to the front, the focus
        // checks below would mean nothing.
        ASSERT_EQ(::GetForegroundWindow(), front->handle()) << "Wine did not bring the window to the front";
        EXPECT_TRUE(facts_of(*front).focused);
        EXPECT_FALSE(facts_of(*other).focused);
    }
}

struct OptionsCase {
    const char* name;
    WindowOptions options;
    casement::win32::WindowActions expected;
};

// Builds options from the defaults with one change applied. The lambdas capture nothing, so they
// convert to the plain function pointer, and their auto& becomes WindowOptions&.
WindowOptions with(void (*change)(WindowOptions&)) {
    WindowOptions options;
    change(options);
    return options;
}

TEST_F(LiveWindow, WhatTheWindowAllowsFollowsItsOptions) {
    // Each row names only what differs from the default actions, which are those of a window with
    // default options. One option can change two actions: a window of fixed size also loses its
    // maximise box.
    const OptionsCase cases[] = {
        {"every action", {}, {}},
        {"borderless", with([](auto& o) { o.decorations = false; }), {.decorated = false}},
        {"fixed size: no maximise either", with([](auto& o) { o.resizable = false; }),
         {.resizable = false, .maximizable = false}},
        {"not maximisable", with([](auto& o) { o.maximizable = false; }), {.maximizable = false}},
        {"not minimisable", with([](auto& o) { o.minimizable = false; }), {.minimizable = false}},
        {"not closable", with([](auto& o) { o.closable = false; }), {.closable = false}},
        {"borderless, not closable", with([](auto& o) { o.decorations = false, o.closable = false; }),
         {.decorated = false, .closable = false}},
        {"always on top", with([](auto& o) { o.always_on_top = true; }), {.always_on_top = true}},
    };
    for (const auto& c : cases) {
        auto window = open(c.options);
        ASSERT_TRUE(window) << c.name;
        const auto facts = facts_of(*window);
        // Filled by position, so the facts must stand in the order of WindowActions' fields. They
        // are all flags, and two swapped ones would still compile.
        const casement::win32::WindowActions actions{facts.decorated,   facts.resizable, facts.maximizable,
                                                     facts.minimizable, facts.closable,  facts.always_on_top};
        EXPECT_EQ(actions, c.expected) << c.name;
    }
}

TEST_F(LiveWindow, ClosableFollowsTheSystemMenusCloseItemAsItIsNow) {
    auto window = open({});
    ASSERT_TRUE(window);
    // FALSE gives the window's own menu for changing; TRUE would reset it to the default and
    // return null, with nothing to grey.
    HMENU menu = ::GetSystemMenu(window->handle(), FALSE);
    ASSERT_TRUE(menu);
    ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    // The window was opened as closable and its options have not changed, so this passes only if
    // the menu item is read anew each time.
    EXPECT_FALSE(facts_of(*window).closable);
    ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
    EXPECT_TRUE(facts_of(*window).closable);
}

// The app mode in the registry, put back as it was afterwards.
class AppsMode {
public:
    static constexpr wchar_t key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static constexpr wchar_t value[] = L"AppsUseLightTheme";
    // Saves the user's setting when the object is made, and the destructor writes it back. That
    // holds after a failed ASSERT too, since it only returns from the test.
    AppsMode() { saved_ = read(); }
    ~AppsMode() { set(saved_); }
    // Gives nothing when the value is missing or is not a DWORD, which is a state of its own and
    // differs from a stored 0 or 1.
    static std::optional<DWORD> read() {
        // The size goes in as the room available, four bytes, and comes back as what was written.
        DWORD data = 0, size = sizeof(data);
        if (::RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return data;
    }
    // No data means the value is deleted, not that it is left alone. This lets a test try a
    // missing setting, and lets the destructor restore one.
    static void set(std::optional<DWORD> data) {
        if (data)
            ::RegSetKeyValueW(HKEY_CURRENT_USER, key, value, REG_DWORD, &*data, sizeof(DWORD));
        else
            ::RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value);
    }

private:
    std::optional<DWORD> saved_;
};

TEST_F(LiveWindow, ThemeIsTheAppModeInTheRegistryAsItIsNow) {
    // Declared before the window, so it is destroyed after it, and the setting is put back once
    // the window is gone.
    AppsMode mode;
    auto window = open({});
    ASSERT_TRUE(window);
    // Dark comes before each light case, so that every step is a real change: a theme kept from
    // the step before would fail. A missing value counts as light.
    const std::pair<std::optional<DWORD>, WindowTheme> cases[] = {
        {0, WindowTheme::dark},
        {std::nullopt, WindowTheme::light},
        {0, WindowTheme::dark},
        {1, WindowTheme::light},
    };
    // One window serves all the cases, so its theme cannot be one fixed when it was opened.
    for (const auto& [stored, theme] : cases) {
        AppsMode::set(stored);
        ASSERT_EQ(AppsMode::read(), stored);
        // The 99 only marks a missing value in the failure message.
        EXPECT_EQ(facts_of(*window).theme, theme) << stored.value_or(99);
    }
}

TEST_F(LiveWindow, AWindowThatIsGoneIsReportedGone) {
    auto window = open({});
    ASSERT_TRUE(window);
    // Kept before destroying, so that the reading is tried with a handle that was once valid.
    HWND handle = window->handle();
    window->destroy();
    settle();
    const auto facts = read_window_facts(handle, true);
    ASSERT_FALSE(facts);
    EXPECT_EQ(facts.error().kind, casement::ErrorKind::gone);
    // A null handle gets the same kind of error as a destroyed window, so callers need not tell
    // the two apart.
    EXPECT_EQ(read_window_facts(nullptr, true).error().kind, casement::ErrorKind::gone);
}

// What a window of the backend tells pages of, as the desktop changes it:
// each change once, with the facts Win32 reports after it.
struct Heard {
    // The kinds of change in the order they were heard. One report can add several of them, or
    // none, which is why reports are counted separately.
    std::vector<casement::WindowChange> changes;
    int reports = 0;
    WindowFacts last;
    int theme_settings = 0;
    // Leaves last and theme_settings as they are, so the theme count in a test runs on over its
    // steps.
    void clear() { changes.clear(), reports = 0; }
};

// The callbacks hold a reference to heard, so it must outlive the window. The tests declare it
// first, and it is then destroyed last.
casement::win32::WindowEvents heard_by(Heard& heard) {
    casement::win32::WindowEvents events;
    events.changed = [&heard](const WindowFacts& before, const WindowFacts& after) {
        // Each report brings the facts before and after; window_changes turns the difference into
        // kinds of change.
        for (auto change : casement::window_changes(before, after)) heard.changes.push_back(change);
        heard.last = after;
        ++heard.reports;
    };
    events.theme_setting_changed = [&heard] { ++heard.theme_settings; };
    return events;
}

casement::Point client_corner(HWND window) {
    POINT corner{};
    ::ClientToScreen(window, &corner);
    return {corner.x, corner.y};
}

casement::Extent client_size(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    // A client rectangle's left and top are zero, so its right and bottom are the width and
    // height.
    return {static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)};
}

using Changes = std::vector<casement::WindowChange>;
using casement::WindowChange;

TEST_F(LiveWindow, EachMoveAndResizeIsHeardOnceWithWin32sPlace) {
    Heard heard;
    auto window = open({}, heard_by(heard));
    ASSERT_TRUE(window);
    HWND handle = window->handle();
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, 100, 100, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE));
    settle();
    // Opening and placing the window caused reports of their own; from here on only the step under
    // test is counted.
    heard.clear();

    // SWP_NOSIZE makes the two zeros for the size be ignored. Only the position changes, so
    // "moved" must be heard alone.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, 240, 170, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE));
    settle();
    EXPECT_EQ(heard.changes, Changes{WindowChange::moved});
    EXPECT_EQ(heard.last.inner.position, client_corner(handle));
    EXPECT_EQ(heard.last.outer.position, (casement::Point{240, 170}));
    heard.clear();

    // The other way round: SWP_NOMOVE keeps the position, and the zeros for it are ignored.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, 0, 0, 640, 420, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE));
    settle();
    EXPECT_EQ(heard.changes, Changes{WindowChange::resized});
    EXPECT_EQ(heard.last.inner.size, client_size(handle));
    EXPECT_EQ(heard.last.outer.size, (casement::Extent{640, 420}));
    heard.clear();

    // One reading for the burst of messages one call sends: one report.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, -30, 60, 900, 610, SWP_NOZORDER | SWP_NOACTIVATE));
    settle();
    // When both change, the resize comes before the move, whichever message Windows sent first.
    EXPECT_EQ(heard.changes, (Changes{WindowChange::resized, WindowChange::moved}));
    EXPECT_EQ(heard.reports, 1);
    EXPECT_EQ(heard.last.inner.position, client_corner(handle));
    EXPECT_EQ(heard.last.inner.size, client_size(handle));
    heard.clear();

    // Put where it is, and a frame redrawn: nothing pages hear of.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, -30, 60, 900, 610, SWP_NOZORDER | SWP_NOACTIVATE));
    // SWP_FRAMECHANGED makes Windows work out the frame again and send its messages, though
    // neither place nor size differs.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED));
    settle();
    EXPECT_EQ(heard.changes, Changes{});

    // Moved there and back before the reading: nothing changed when it came.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, 500, 300, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE));
    // There is no settle() between the two moves. The window is read when the queue is handled,
    // and by then it is back where the last report had it.
    ASSERT_TRUE(::SetWindowPos(handle, nullptr, -30, 60, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE));
    settle();
    EXPECT_EQ(heard.changes, Changes{});
}

TEST_F(LiveWindow, FocusGoingFromOneWindowToAnotherIsHeardByBoth) {
    Heard first_heard, second_heard;
    auto first = open({}, heard_by(first_heard));
    auto second = open({}, heard_by(second_heard));
    ASSERT_TRUE(first && second);
    ::SetForegroundWindow(first->handle());
    settle();
    ASSERT_EQ(::GetForegroundWindow(), first->handle()) << "Wine did not bring the window to the front";
    // Opening two windows and bringing one forward moves the focus about; those reports are
    // dropped so that just the next switch is counted.
    first_heard.clear(), second_heard.clear();

    ::SetForegroundWindow(second->handle());
    settle();
    ASSERT_EQ(::GetForegroundWindow(), second->handle());
    // Each window hears its own half of the switch and nothing of the other's.
    EXPECT_EQ(first_heard.changes, Changes{WindowChange::blurred});
    EXPECT_EQ(second_heard.changes, Changes{WindowChange::focused});
    EXPECT_FALSE(first_heard.last.focused);
    EXPECT_TRUE(second_heard.last.focused);
    first_heard.clear(), second_heard.clear();

    // The keyboard focus set on the other window activates it.
    ::SetFocus(first->handle());
    settle();
    // Win32 must agree that the window was activated before the reports are compared with it.
    ASSERT_EQ(::GetForegroundWindow(), first->handle());
    EXPECT_EQ(first_heard.changes, Changes{WindowChange::focused});
    EXPECT_EQ(second_heard.changes, Changes{WindowChange::blurred});
    first_heard.clear(), second_heard.clear();

    ::SetFocus(first->handle());
    settle();
    EXPECT_EQ(first_heard.changes, Changes{}) << "focused already";
    EXPECT_EQ(second_heard.changes, Changes{});
}

TEST_F(LiveWindow, AMinimisedWindowIsNotHeardToMoveOrResize) {
    Heard heard;
    auto window = open({}, heard_by(heard));
    ASSERT_TRUE(window);
    HWND handle = window->handle();
    ::SetForegroundWindow(handle);
    settle();
    heard.clear();
    // Taken before minimising, to check afterwards that Windows put the window back exactly where
    // it was.
    const auto corner = client_corner(handle);
    const auto size = client_size(handle);

    ::ShowWindow(handle, SW_MINIMIZE);
    settle();
    ASSERT_TRUE(::IsIconic(handle));
    // Counts two kinds and does not compare the whole list, because minimising may rightly bring
    // other changes, such as the loss of focus.
    EXPECT_EQ(std::ranges::count(heard.changes, WindowChange::resized), 0);
    EXPECT_EQ(std::ranges::count(heard.changes, WindowChange::moved), 0);
    heard.clear();

    ::ShowWindow(handle, SW_RESTORE);
    settle();
    ASSERT_FALSE(::IsIconic(handle));
    // A premise: had the window come back elsewhere, hearing a move would be right, and the counts
    // below would prove nothing.
    ASSERT_EQ(client_corner(handle), corner);
    ASSERT_EQ(client_size(handle), size);
    EXPECT_EQ(std::ranges::count(heard.changes, WindowChange::resized), 0) << "back where it was";
    EXPECT_EQ(std::ranges::count(heard.changes, WindowChange::moved), 0);
}

TEST_F(LiveWindow, ADpiChangeTakesTheSuggestedRectangleAndIsHeardOnce) {
    Heard heard;
    auto window = open({}, heard_by(heard));
    ASSERT_TRUE(window);
    HWND handle = window->handle();
    settle();
    heard.clear();
    // As Windows sends it when the window reaches a monitor of another
    // scale; Wine has one DPI, so the window's own stays as it was.
    RECT suggested{150, 120, 150 + 1000, 120 + 700};
    // Both halves of the message's first parameter carry the same DPI, for x and y. The second
    // points to the rectangle on this stack, which is still there because SendMessageW returns
    // only after the window has handled it.
    const UINT dpi = expected_dpi();
    ::SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    settle();
    // The window must take the rectangle as given, 1000 by 700 at {150, 120}, without scaling it
    // again.
    EXPECT_EQ(area_of(window_rect(handle)), area_of(suggested));
    EXPECT_EQ(heard.changes, (Changes{WindowChange::resized, WindowChange::moved}));
    // Taking the rectangle moves and resizes the window in one go, and both changes must come in
    // the same report.
    EXPECT_EQ(heard.reports, 1);
    EXPECT_EQ(heard.last.outer, area_of(suggested));
    EXPECT_EQ(heard.last.scale_factor, dpi / 96.0);
}

TEST_F(LiveWindow, OnlyTheAppModeAndHighContrastSettingsAreHeard) {
    Heard heard;
    auto window = open({}, heard_by(heard));
    ASSERT_TRUE(window);
    HWND handle = window->handle();
    // SendMessageW waits for the window to handle the message, so the count can be checked without
    // settle(). The second parameter names the changed area, or is null.
    const auto send = [&](WPARAM action, const wchar_t* area) {
        ::SendMessageW(handle, WM_SETTINGCHANGE, action, reinterpret_cast<LPARAM>(area));
    };
    send(0, L"ImmersiveColorSet");
    EXPECT_EQ(heard.theme_settings, 1);
    send(0, L"intl");
    send(0, nullptr);
    send(SPI_SETDESKWALLPAPER, nullptr);
    // None of the three counts: another area's name, no name at all, and a system parameter that
    // has nothing to do with the theme.
    EXPECT_EQ(heard.theme_settings, 1);
    // High contrast is known by its action number, since no area name comes with it.
    send(SPI_SETHIGHCONTRAST, nullptr);
    EXPECT_EQ(heard.theme_settings, 2);
    // As the Settings app tells every window.
    DWORD_PTR answer = 0;
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"),
                          SMTO_ABORTIFHUNG, 5000, &answer);
    settle();
    EXPECT_EQ(heard.theme_settings, 3);
}

TEST_F(LiveWindow, TheDesktopsThemeIsReportedOnceForEachChangeInTheRegistry) {
    AppsMode mode;
    // Set before the watch is made, so that it starts from light whatever the user's own setting
    // is.
    AppsMode::set(1);
    casement::win32::DesktopThemeWatch watch(casement::win32::desktop_theme());
    // What is reported is a change of theme, not a write to the registry. A repeated 0 gives
    // nothing, and going from a missing value to 1 gives nothing either, as both mean light.
    const std::pair<std::optional<DWORD>, std::optional<WindowTheme>> steps[] = {
        {1, std::nullopt}, {0, WindowTheme::dark}, {0, std::nullopt}, {std::nullopt, WindowTheme::light},
        {1, std::nullopt}, {0, WindowTheme::dark},
    };
    for (const auto& [stored, reported] : steps) {
        AppsMode::set(stored);
        // Each update both compares with the theme last seen and remembers the new one, so the
        // order of the steps matters.
        EXPECT_EQ(watch.update(casement::win32::desktop_theme()), reported) << stored.value_or(99);
    }
}

// A suite of its own for the desktop's facts; deriving from LiveWindow brings the DPI declaration
// along.
class Desktop : public LiveWindow {};

MONITORINFOEXW primary_monitor() {
    MONITORINFOEXW info{};
    // The size of the larger structure tells GetMonitorInfoW to fill in the device name too.
    info.cbSize = sizeof(info);
    ::GetMonitorInfoW(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info;
}

TEST_F(Desktop, MonitorsArePrimaryFirstWithTheirAreasAndScale) {
    const auto desktop = read_desktop_facts();
    ASSERT_TRUE(desktop) << desktop.error().message;
    ASSERT_FALSE(desktop->monitors.empty());
    // Compared with Win32's own count, so a monitor left out or listed twice is noticed.
    EXPECT_EQ(desktop->monitors.size(), static_cast<std::size_t>(::GetSystemMetrics(SM_CMONITORS)));
    const auto primary = primary_monitor();
    ASSERT_TRUE(primary.dwFlags & MONITORINFOF_PRIMARY);
    const auto& first = desktop->monitors.front();
    EXPECT_EQ(first.area, area_of(primary.rcMonitor));
    EXPECT_EQ(first.work_area, area_of(primary.rcWork));
    // The primary monitor's corner is the virtual screen's origin, its size the screen's.
    EXPECT_EQ(first.area, (Area{{0, 0},
                                {static_cast<std::uint32_t>(::GetSystemMetrics(SM_CXSCREEN)),
                                 static_cast<std::uint32_t>(::GetSystemMetrics(SM_CYSCREEN))}}));
    ASSERT_TRUE(first.name);
    // A search from the end that may start only at position 0 is a test for the beginning of the
    // text, as in a name such as \\.\DISPLAY1.
    EXPECT_EQ(first.name->rfind("\\\\.\\DISPLAY", 0), 0u) << *first.name;
    for (const auto& monitor : desktop->monitors) {
        // The same scale is expected of each monitor, as Wine has a single DPI for the whole
        // desktop.
        EXPECT_EQ(monitor.scale_factor, expected_dpi() / 96.0);
        EXPECT_TRUE(contains(monitor.area, monitor.work_area));
    }
}

TEST_F(Desktop, ThePointerIsWhereItWasPut) {
    const auto primary = primary_monitor();
    // The second place is the last pixel inside. A rectangle's right and bottom lie just outside
    // it, so on a screen 1280 wide the last x is 1279.
    const std::pair<int, int> places[] = {
        {primary.rcMonitor.left + 123, primary.rcMonitor.top + 77},
        {primary.rcMonitor.right - 1, primary.rcMonitor.bottom - 1},
    };
    for (const auto& [x, y] : places) {
        ASSERT_TRUE(::SetCursorPos(x, y));
        const auto desktop = read_desktop_facts();
        ASSERT_TRUE(desktop) << desktop.error().message;
        EXPECT_EQ(desktop->cursor, (casement::Point{x, y}));
        // The primary monitor is first in the list, so index 0 is expected for both places, the
        // far corner included.
        EXPECT_EQ(casement::monitor_at(desktop->monitors, desktop->cursor), std::optional<std::size_t>(0));
    }
}

}  // namespace
