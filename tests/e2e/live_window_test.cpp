// The window services as a local page meets them in the shipped program on a
// virtual desktop (Xvfb with openbox): each answer agrees with what the X
// server and the window manager report, read here with Xlib, after the
// window was changed from outside as a user's window manager changes it.
#include "desktop_program.hpp"
#include "support/settings_portal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;

constexpr std::string_view local_page = "http://shell.localhost/";

// What the page's window section answers, all at once.
constexpr std::string_view page_view = R"js((async () => {
  const w = __SHELL__.window.getCurrentWindow();
  const [innerPosition, outerPosition, innerSize, outerSize, maximized, minimized, fullscreen, focused, visible,
         scale, title] = await Promise.all([w.innerPosition(), w.outerPosition(), w.innerSize(), w.outerSize(),
         w.isMaximized(), w.isMinimized(), w.isFullscreen(), w.isFocused(), w.isVisible(), w.scaleFactor(), w.title()]);
  const xy = (p) => [p.x, p.y], wh = (s) => [s.width, s.height];
  return {inner: [...xy(innerPosition), ...wh(innerSize)], outer: [...xy(outerPosition), ...wh(outerSize)],
          maximized, minimized, fullscreen, focused, visible, scale, title};
})())js";

// Each test has a folder and a program of its own. Nothing runs until the test calls start, which
// leaves room to set the screen, the monitors or the environment first. page and server describe
// the window under the same keys from the two sides, and expect_agreement holds one against the
// other.
class LiveWindow : public ::testing::Test {
protected:
    // A skip here keeps the test's body from running, so the bodies need not look for these tools
    // again.
    void SetUp() override {
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
    }

    void start(std::map<std::string, std::string> environment = {}) {
        // The program's start answers with an empty text when it went well; anything else is the
        // reason, which the assertion then prints.
        ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path(), std::move(environment)), "");
        ASSERT_TRUE(program.show_page(std::string(local_page), "window.__SHELL__ && __SHELL__.window"))
            << "the local page has no window section";
    }

    // A script that fails or takes longer than 10 seconds gives a null value. Its fields equal
    // none of the server's, so a polling caller simply asks again.
    Json page() { return program.cdp->evaluate(program.session, std::string(page_view), 10s).value_or(Json()); }

    // The same, read from the X server and the window manager.
    Json server() {
        auto& display = *program.desktop.display;
        auto origin = display.to_screen(program.window, 0, 0);
        auto size = display.client_size(program.window);
        auto frame = display.property(program.window, "_NET_FRAME_EXTENTS");
        // Null tells expect_agreement that the window could not be read this time and that it
        // should look again.
        if (!origin || !size) return nullptr;
        // _NET_FRAME_EXTENTS lists left, right, top, bottom; without it the window counts as
        // unframed and outer equals inner. With extents 1, 1, 20, 5, an inner area of 900 by 600
        // at (100, 120) has its outer at (99, 100), sized 902 by 625.
        std::vector<long> e{0, 0, 0, 0};
        if (frame && frame->longs.size() == 4) e.assign(frame->longs.begin(), frame->longs.end());
        auto states = display.atom_names(program.window, "_NET_WM_STATE");
        auto has = [&](const char* state) { return std::ranges::find(states, state) != states.end(); };
        auto wm_state = display.property(program.window, "WM_STATE");
        // 3 is IconicState. The window manager may tell of a minimised window through WM_STATE or
        // through _NET_WM_STATE_HIDDEN, so either one is enough.
        const bool iconic = wm_state && !wm_state->longs.empty() && wm_state->longs.front() == 3;
        const bool minimized = iconic || has("_NET_WM_STATE_HIDDEN");
        // Both directions are needed for maximised; a window stretched in one alone is not. A
        // minimised window is not focused even if it is still named as the active one. visible is
        // fixed at true, so the page has to call the window visible while it is minimised too.
        return Json{{"inner", {origin->first, origin->second, size->first, size->second}},
                    {"outer", {origin->first - e[0], origin->second - e[2], size->first + e[0] + e[1],
                               size->second + e[2] + e[3]}},
                    {"maximized", has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ")},
                    {"minimized", minimized},
                    {"fullscreen", has("_NET_WM_STATE_FULLSCREEN")},
                    {"focused", display.active_window() == program.window && !minimized},
                    {"visible", true}};
    }

    // The keys that both sides give. The page's title and scale have no counterpart in server and
    // are checked on their own.
    static constexpr std::array compared{"inner", "outer", "maximized", "minimized", "fullscreen", "focused", "visible"};

    // Waits until the server shows the change and the window has settled (the
    // window manager sets states and geometry one after the other), then
    // expects the page's answer, read between two equal readings of the
    // server, to be the server's.
    void expect_agreement(const std::string& change, std::function<bool(const Json&)> shown) {
        // Declared outside the polling so that the last readings are still there for the failure
        // message.
        Json before, answered, after;
        auto settled = wait_for<bool>([&]() -> std::optional<bool> {
            before = server();
            // Right after a change both sides may still agree on the old state; shown keeps that
            // agreement from passing for the new one.
            if (before.is_null() || !shown(before)) return std::nullopt;
            answered = page();
            after = server();
            // The window changed while the page was being asked, so the answer cannot be held
            // against either reading. The next round reads all three again.
            if (after != before) return std::nullopt;
            for (const auto& key : compared)
                if (answered[key] != before[key]) return std::nullopt;
            return true;
        });
        if (settled) return;
        // Not fatal: the test goes on to its next change, so one run can report several steps that
        // disagree.
        ADD_FAILURE() << change << ": the server shows " << after.dump() << "; the page answered " << answered.dump();
    }

    // Declared before the program and so destroyed after it, because the program runs with this
    // folder's path.
    TempFolder folder;
    DesktopProgram program;
};

// The changes are made through Xlib and not through the page, so the program has to find out about
// each by itself for the page's answer to be right.
TEST_F(LiveWindow, AgreesWithTheWindowManagerAfterEachOutsideChange) {
    start();
    auto& display = *program.desktop.display;
    const auto w = program.window;
    EXPECT_EQ(page()["title"], "Quorvanta");
    EXPECT_EQ(page()["scale"], 1);
    ASSERT_TRUE(program.bring_to_front());
    // Settles the starting point: both sides agree on a focused window before the first change.
    expect_agreement("shown", [](const Json& s) { return s["focused"] == true; });

    display.move_resize(w, 100, 120, 900, 600);
    // Only the size is waited for. Whether (100, 120) becomes the corner of the frame or of the
    // client area is left to the window manager; the position is checked by the page and the
    // server agreeing on it.
    expect_agreement("moved and resized", [](const Json& s) { return s["inner"][2] == 900 && s["inner"][3] == 600; });

    // 1 adds the named states and 0 takes them away, as in the _NET_WM_STATE client message.
    display.change_state(w, 1, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
    expect_agreement("maximised", [](const Json& s) { return s["maximized"] == true; });
    display.change_state(w, 0, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
    // The width is part of the condition because the maximised states can go before the old
    // geometry is back.
    expect_agreement("restored", [](const Json& s) { return s["maximized"] == false && s["inner"][2] == 900; });

    display.change_state(w, 1, {"_NET_WM_STATE_FULLSCREEN"});
    expect_agreement("fullscreen", [](const Json& s) { return s["fullscreen"] == true; });
    display.change_state(w, 0, {"_NET_WM_STATE_FULLSCREEN"});
    expect_agreement("fullscreen left", [](const Json& s) { return s["fullscreen"] == false; });

    // Minimising comes last, since no step of this test brings the window back.
    display.minimize(w);
    expect_agreement("minimised", [](const Json& s) { return s["minimized"] == true; });
}

TEST_F(LiveWindow, ThePagesToggleMaximisesAndRestoresTheWindow) {
    start();
    auto& display = *program.desktop.display;
    auto maximized = [&] {
        auto states = display.atom_names(program.window, "_NET_WM_STATE");
        // VERT and HORZ share the prefix, so 2 means both directions; a window caught between the
        // two states counts as not maximised.
        return std::ranges::count_if(states, [](const auto& s) { return s.starts_with("_NET_WM_STATE_MAXIMIZED_"); }) == 2;
    };
    // The window starts out restored, so the first toggle has to maximise it and the second to
    // restore it. The wait in between matters: a toggle acts on the state it finds, and one sent
    // early could find the old one.
    for (const bool wanted : {true, false}) {
        ASSERT_TRUE(program.cdp->evaluate(program.session, "__SHELL__.window.getCurrentWindow().toggleMaximize().then(() => true)"));
        EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            // The window manager and the page must both have the wanted state in the same round.
            if (maximized() == wanted && page()["maximized"] == wanted) return true;
            return std::nullopt;
        })) << (wanted ? "never maximised" : "never restored") << ": the page says " << page()["maximized"];
    }
}

TEST_F(LiveWindow, MonitorsWorkAreaAndPointerAreTheScreens) {
    start();
    auto& display = *program.desktop.display;
    // x and y differ, so an answer with the two swapped would show.
    display.warp_pointer(321, 234);
    auto answer = program.cdp->evaluate(program.session, R"js((async () => {
      const s = __SHELL__.window;
      const [all, primary, current, here, nowhere, cursor] = await Promise.all([s.availableMonitors(), s.primaryMonitor(),
        s.currentMonitor(), s.monitorFromPoint(10, 10), s.monitorFromPoint(-5000, -5000), s.cursorPosition()]);
      const flat = (m) => m && [m.position.x, m.position.y, m.size.width, m.size.height, m.workArea.position.x,
        m.workArea.position.y, m.workArea.size.width, m.workArea.size.height, m.scaleFactor];
      return {all: all.map(flat), primary: flat(primary), current: flat(current), here: flat(here), nowhere,
              cursor: [cursor.x, cursor.y]};
    })())js", 10s);
    ASSERT_TRUE(answer) << answer.error();
    auto work = display.property(display.root(), "_NET_WORKAREA");
    ASSERT_TRUE(work && work->longs.size() >= 4);
    // In the order of the script's flat: position, size, work area position, work area size,
    // scale. The one monitor covers the whole 1600 by 1000 screen. _NET_WORKAREA holds four
    // numbers for each virtual desktop, and the first four are the first desktop's.
    const Json screen = {0, 0, 1600, 1000, work->longs[0], work->longs[1], work->longs[2], work->longs[3], 1};
    EXPECT_EQ((*answer)["all"], Json::array({screen}));
    EXPECT_EQ((*answer)["primary"], screen);
    EXPECT_EQ((*answer)["current"], screen);
    EXPECT_EQ((*answer)["here"], screen);
    // A point outside the screen has no monitor; the nearest one is not given instead.
    EXPECT_EQ((*answer)["nowhere"], nullptr);
    EXPECT_EQ((*answer)["cursor"], Json({321, 234}));
}

// Two RandR monitors side by side, of different sizes (Xorg's dummy driver:
// Xvfb cannot define monitors).
TEST_F(LiveWindow, TwoMonitorsAtTheirPlacesAndTheWindowOnTheOneItIsOn) {
    if (auto missing = quorvanta::testing::VirtualDesktop::missing_dummy_tool()) GTEST_SKIP() << *missing;
    // Set before start, which brings the desktop up with them. A geometry reads width/millimetres
    // x height/millimetres + x + y: R is 1280 by 1024 pixels and begins at x 1920, where L ends.
    // The screen is therefore 1920 + 1280 = 3200 wide and as high as the taller monitor, 1080.
    program.desktop.monitors = quorvanta::testing::VirtualDesktop::Monitors{
        3200, 1080, {{"L", "1920/508x1080/286+0+0", "DUMMY0"}, {"R", "1280/338x1024/270+1920+0", "none"}}};
    start();
    auto& display = *program.desktop.display;
    auto work = display.property(display.root(), "_NET_WORKAREA");
    ASSERT_TRUE(work && work->longs.size() >= 4);
    // The property gives y and height, so the bottom edge is their sum.
    const long top = work->longs[1], bottom = work->longs[1] + work->longs[3];
    const auto monitors = [&] {
        return program.cdp->evaluate(program.session, R"js((async () => {
          const s = __SHELL__.window;
          const flat = (m) => m && [m.name, m.position.x, m.position.y, m.size.width, m.size.height,
            m.workArea.position.x, m.workArea.position.y, m.workArea.size.width, m.workArea.size.height];
          const [all, current, onRight, belowRight] = await Promise.all([s.availableMonitors(), s.currentMonitor(),
            s.monitorFromPoint(2500, 500), s.monitorFromPoint(2500, 1050)]);
          return {all: all.map(flat), current: flat(current), onRight: flat(onRight), belowRight};
        })())js", 10s).value_or(Json());
    };
    // The work area (the screen less openbox's struts, if any) clipped to each.
    const Json left = {"L", 0, 0, 1920, 1080, 0, top, 1920, std::min(bottom, 1080L) - top};
    // The desktop has one work area over both monitors, and it can reach below R. Without struts
    // it runs from 0 to 1080: min(1080, 1024) - 0 leaves R its own 1024 rows, while L keeps 1080.
    const Json right = {"R", 1920, 0, 1280, 1024, 1920, top, 1280, std::min(bottom, 1024L) - top};
    auto answer = monitors();
    EXPECT_EQ(answer["all"], Json({left, right}));
    EXPECT_EQ(answer["onRight"], right);
    // (2500, 1050) is inside the 3200 by 1080 screen and within R's columns, but past R's 1024
    // rows.
    EXPECT_EQ(answer["belowRight"], nullptr) << "below the shorter monitor is on none";

    // From x 2100 the 800 pixels end at 2900, well inside R's 1920 to 3200, so the window does not
    // straddle the two monitors.
    display.move_resize(program.window, 2100, 100, 800, 600);
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (monitors()["current"] == right) return true;
        return std::nullopt;
    })) << "the window on the right monitor: " << monitors()["current"];
}

// The desktop's preference from its settings portal, as GNOME and Plasma keep
// it; without one, the engine's own (light here).
TEST_F(LiveWindow, TheThemeIsTheDesktopPortalsPreferenceElseTheEngines) {
    if (!std::filesystem::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    // The order is bus, portal, program: the program gets the bus's address as it starts, and the
    // portal is there to answer its first question.
    quorvanta::testing::SessionBus bus;
    ASSERT_EQ(bus.start(folder.path() / "bus"), "");
    // In the portal's colour scheme setting 1 prefers dark, 2 prefers light and 0 has no
    // preference.
    auto portal = quorvanta::testing::StandInSettingsPortal::start(bus.address, 1);
    ASSERT_TRUE(portal) << portal.error();
    start({{"DBUS_SESSION_BUS_ADDRESS", bus.address}});
    const auto theme = [&] {
        return program.cdp->evaluate(program.session, "__SHELL__.window.getCurrentWindow().theme()", 10s).value_or(Json());
    };
    // Each reading follows its setting directly, with no polling, so an answer remembered from
    // before a change would fail.
    EXPECT_EQ(theme(), "dark");
    (*portal)->set_color_scheme(2);
    EXPECT_EQ(theme(), "light");
    (*portal)->set_color_scheme(1);
    EXPECT_EQ(theme(), "dark");
    (*portal)->set_color_scheme(0);
    // With no preference the engine decides, so the expected value is taken from the page's own
    // media query and not written down here.
    EXPECT_EQ(theme(), program.cdp->evaluate(program.session,
                                             "matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'")
                           .value_or(Json()));

    // A change the portal announces reaches the window's and the application's
    // listeners; the same signal from another peer of the bus does not.
    ASSERT_EQ(program.cdp->evaluate(program.session, R"js((async () => {
      window.heard = [];
      await __SHELL__.window.getCurrentWindow().onThemeChanged((e) => heard.push(['window', e.payload]));
      await __SHELL__.app.onThemeChanged((e) => heard.push(['app', e.payload]));
      return true; })())js", 10s).value_or(Json()), true);
    // The empty text says that the signal did go out, so its absence from the list below means it
    // was ignored.
    EXPECT_EQ(quorvanta::testing::StandInSettingsPortal::announce_as_another(bus.address, 2), "");
    (*portal)->set_color_scheme(1, true);
    // Two entries are enough to wait for: one from each listener.
    auto heard = wait_for<Json>([&]() -> std::optional<Json> {
        auto now = program.cdp->evaluate(program.session, "heard").value_or(Json());
        if (now.is_array() && now.size() >= 2) return now;
        return std::nullopt;
    });
    ASSERT_TRUE(heard) << program.cdp->evaluate(program.session, "heard").value_or(Json());
    // The application's listener comes first although the window's was registered before it; the
    // order is part of what is checked.
    EXPECT_EQ(*heard, Json::parse(R"([["app","dark"],["window","dark"]])"));
    // The other peer's "light", sent first, would have come first.
}

TEST_F(LiveWindow, AtScaleTwoSizesAreInPhysicalPixels) {
    // Has to be set before start, like the monitors above, for the desktop to come up with it.
    program.desktop.screen = "1920x1080x24";
    start({{"GDK_SCALE", "2"}});
    // The window is made to fit the screen after it shows: once it has settled,
    // the page's answer is the display's.
    Json answer;
    std::optional<std::pair<unsigned, unsigned>> size;
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        answer = page();
        size = program.desktop.display->client_size(program.window);
        // The X server counts physical pixels. At scale 2 a logical size would be half its number,
        // so equal numbers show that the page's sizes are physical. Both are read in the same
        // round because the window may still be changing.
        if (size && answer["inner"][2] == size->first && answer["inner"][3] == size->second) return true;
        return std::nullopt;
    })) << answer.dump();
    EXPECT_EQ(answer["scale"], 2);
    // The engine's own ratio has to agree with the scale that the window section gives.
    EXPECT_EQ(program.cdp->evaluate(program.session, "devicePixelRatio").value_or(Json()), 2);
}

}  // namespace
