// The engine's browser shortcuts as a user meets them: the shipped program on
// a virtual display with a real window manager (openbox), its window in
// front, every chord pressed on the real keyboard (XTest), on the local start
// page and on the engine's own error page. Afterwards the program still has
// its one window and its one page, no browser window or page of the engine's
// is left on the display or on the automation port, and the page still answers.
#include "desktop_program.hpp"
#include "support/test_name.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvanta::testing::CdpClient;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::Keyboard;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
using quorvanta::testing::XDisplay;
namespace fs = std::filesystem;

constexpr std::string_view start_page = "http://shell.localhost/";
// Loopback's discard port: refused at once, without a name to resolve, so the
// engine shows its "This site can't be reached" page.
constexpr std::string_view unreachable = "http://127.0.0.1:9/";
constexpr std::string_view error_document = "chrome-error://chromewebdata/";
// A key nothing binds, pressed after each chord: once the page has heard it,
// the engine has handled the chord before it.
constexpr int marker_key_code = 120;  // F9
const std::vector<std::string> marker_key = {"F9"};

struct Chord {
    const char* name;
    std::vector<std::string> keys;  // X keysym names, held in order
};

// Every chord that opens a browser's window, page or dialog in this engine.
const Chord browser_chords[] = {
    {"Ctrl+N", {"Control_L", "n"}},
    {"Ctrl+Shift+N", {"Control_L", "Shift_L", "n"}},
    {"Ctrl+T", {"Control_L", "t"}},
    {"Ctrl+Shift+T", {"Control_L", "Shift_L", "t"}},
    {"Ctrl+H", {"Control_L", "h"}},
    {"Ctrl+J", {"Control_L", "j"}},
    {"Ctrl+U", {"Control_L", "u"}},
    {"Ctrl+Shift+O", {"Control_L", "Shift_L", "o"}},
    {"Ctrl+Shift+Delete", {"Control_L", "Shift_L", "Delete"}},
    {"Shift+Esc", {"Shift_L", "Escape"}},
    {"Ctrl+S", {"Control_L", "s"}},
    {"Ctrl+O", {"Control_L", "o"}},
    {"Ctrl+D", {"Control_L", "d"}},
    {"Ctrl+Shift+D", {"Control_L", "Shift_L", "d"}},
    {"Ctrl+Shift+B", {"Control_L", "Shift_L", "b"}},
    {"Alt+Home", {"Alt_L", "Home"}},
    {"F1", {"F1"}},
    {"Ctrl+Shift+M", {"Control_L", "Shift_L", "m"}},
    {"Ctrl+Shift+A", {"Control_L", "Shift_L", "a"}},
    {"Alt+Shift+I", {"Alt_L", "Shift_L", "i"}},
};

// The addresses of the engine's own pages.
bool is_browser_address(const std::string& url) {
    for (std::string_view prefix : {"chrome://", "chrome-untrusted://", "chrome-search://", "view-source:", "devtools://"})
        if (url.starts_with(prefix)) return true;
    return false;
}

// A virtual display with openbox on it, and the program started there once
// per suite with its automation port on.
class ProgramOnADesktop : public ::testing::Test {
protected:
    struct Running {
        TempFolder folder;
        DesktopProgram program;
    };

    static void SetUpTestSuite() {
        if (auto missing = DesktopProgram::missing_tool()) {
            skip_reason_ = *missing;
            return;
        }
        running_ = std::make_unique<Running>();
        start_error_ = running_->program.start(QUORVANTA_PATH, running_->folder.path());
    }

    static void TearDownTestSuite() { running_.reset(); }

    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        ASSERT_EQ(start_error_, "");
    }

    static DesktopProgram& program() { return running_->program; }
    static CdpClient& cdp() { return *running_->program.cdp; }

    // Evaluations go to the window's page, or to the session given.
    static const std::string& in(const std::string& session) {
        return session.empty() ? program().session : session;
    }
    static std::expected<Json, std::string> eval(const std::string& expression, const std::string& session = {}) {
        return cdp().evaluate(in(session), expression);
    }

    // Polls the expression until it is truthy; a document being replaced fails an evaluation or two.
    static bool wait_until(const std::string& expression, const std::string& session = {}) {
        return wait_for<bool>([&]() -> std::optional<bool> {
                   auto value = cdp().evaluate(in(session), "!!(" + expression + ")", 10s);
                   if (value && *value == true) return true;
                   return std::nullopt;
               }).has_value();
    }

    // Shows `url` in the window and waits until `document` (its address, or
    // the error page's) has loaded.
    static bool show(std::string_view url, std::string_view document) {
        auto here = eval("document.readyState === 'complete' && location.href");
        if (here && *here == document) return true;
        if (!cdp().call("Page.navigate", {{"url", url}}, program().session)) return false;
        return wait_until("document.readyState === 'complete' && location.href === " + Json(document).dump());
    }

    // The program's window in front with the keyboard's focus, as after a click on it.
    static bool bring_to_front(unsigned long window = 0) { return program().bring_to_front(window); }

    static std::vector<unsigned long> windows_now() {
        return program().desktop.display->client_windows(program().processes());
    }

    // Presses the marker, then the keys and the marker again, and waits until
    // the page has heard the second marker. The engine makes hidden windows of
    // its own on the first key press (its input method's), so what counts as
    // new is what came after the first marker. A window the keys opened may
    // hold the focus for a moment before it is closed, so the marker is
    // pressed again, with `window` (the page's) brought back to the front,
    // until the page hears it, or until `gone` says the page is no more.
    static std::optional<std::vector<unsigned long>> press_and_settle(const std::vector<std::string>& keys,
                                                                      const std::string& session = {},
                                                                      unsigned long window = 0,
                                                                      const std::function<bool()>& gone = nullptr) {
        const auto heard = [&](int times, std::chrono::milliseconds timeout) {
            const auto expression = "__heardKeys.filter((code) => code === " + std::to_string(marker_key_code) +
                                    ").length >= " + std::to_string(times);
            return wait_for<bool>([&]() -> std::optional<bool> {
                       auto value = cdp().evaluate(in(session), "!!(" + expression + ")", 10s);
                       if (value && *value == true) return true;
                       return std::nullopt;
                   }, timeout).has_value();
        };
        // One listener per document, however many cases press keys in it.
        if (!eval("if (!window.__heardKeys) addEventListener('keydown', (e) => __heardKeys.push(e.keyCode), true);"
                  " window.__heardKeys = []",
                  session))
            return std::nullopt;
        if (!program().keyboard->press(marker_key) || !heard(1, quorvanta::testing::deadline)) return std::nullopt;
        auto before = windows_now();
        if (!program().keyboard->press(keys)) return std::nullopt;
        auto settled = wait_for<bool>([&]() -> std::optional<bool> {
            if (gone && gone()) return true;
            if (!bring_to_front(window) || !program().keyboard->press(marker_key)) return std::nullopt;
            if (heard(2, 2s)) return true;
            return std::nullopt;
        });
        if (!settled) return std::nullopt;
        return before;
    }

    // What is there besides the program's own window and page.
    struct Extra {
        std::vector<unsigned long> windows;
        std::vector<Json> targets;  // browser pages, and pages besides the window's
        bool empty() const { return windows.empty() && targets.empty(); }
    };
    static Extra extra(const std::vector<unsigned long>& windows_before, const std::string& also_kept = {}) {
        Extra found;
        for (auto window : windows_now())
            if (window != program().window && std::ranges::find(windows_before, window) == windows_before.end())
                found.windows.push_back(window);
        if (auto targets = cdp().call("Target.getTargets"))
            for (const auto& info : targets->value("targetInfos", Json::array())) {
                const auto url = info.value("url", "");
                const auto id = info.value("targetId", "");
                const bool other_page = info.value("type", "") == "page" && id != program().target && id != also_kept;
                if (is_browser_address(url) || other_page) found.targets.push_back(info);
            }
        return found;
    }
    static std::string describe(const Extra& found) {
        std::string text;
        for (auto window : found.windows)
            text += "window \"" + program().desktop.display->window_name(window).value_or("?") + "\"; ";
        for (const auto& target : found.targets)
            text += "target " + target.value("type", "") + " " + target.value("url", "") + "; ";
        return text;
    }
    // Waits until nothing is left besides the program's own window and page
    // (and the windows there were before); what is left otherwise.
    static Extra settled_extra(const std::vector<unsigned long>& windows_before, const std::string& also_kept = {}) {
        auto settled = wait_for<bool>([&]() -> std::optional<bool> {
            if (extra(windows_before, also_kept).empty()) return true;
            return std::nullopt;
        }, 10s);
        return settled ? Extra{} : extra(windows_before, also_kept);
    }
    // Closes what a failed case left, so that the next case starts clean.
    static void close_extra(const Extra& found, const std::vector<unsigned long>& windows_before,
                            const std::string& also_kept = {}) {
        for (const auto& target : found.targets)
            (void)cdp().call("Target.closeTarget", {{"targetId", target.value("targetId", "")}});
        for (auto window : found.windows) program().desktop.display->request_close(window);
        (void)settled_extra(windows_before, also_kept);
    }

    static inline std::unique_ptr<Running> running_;
    static inline std::string start_error_, skip_reason_;
};

enum class Where { start_page, error_page };

struct ChordCase {
    Chord chord;
    Where where;
};

void PrintTo(const ChordCase& c, std::ostream* out) { *out << c.chord.name; }

class BrowserChord : public ProgramOnADesktop, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(BrowserChord, OpensNoBrowserWindowOrPageAndThePageGoesOn) {
    const auto& [chord, where] = GetParam();
    if (where == Where::start_page)
        ASSERT_TRUE(show(start_page, start_page));
    else
        ASSERT_TRUE(show(unreachable, error_document));
    const auto before = eval("location.href");
    ASSERT_TRUE(before);
    ASSERT_TRUE(bring_to_front());

    const auto windows_before = press_and_settle(chord.keys);
    ASSERT_TRUE(windows_before) << "the page never heard the keys";
    const auto left = settled_extra(*windows_before);
    EXPECT_TRUE(left.empty()) << chord.name << " left " << describe(left);
    close_extra(left, *windows_before);

    // The window is still the one page, where it was, and answers.
    EXPECT_EQ(eval("location.href").value_or(Json()), *before);
    EXPECT_EQ(eval("6 * 7").value_or(Json()), 42);
    const auto windows_after = windows_now();
    EXPECT_TRUE(std::ranges::find(windows_after, program().window) != windows_after.end());
}

std::vector<ChordCase> cases_on(Where where) {
    std::vector<ChordCase> cases;
    for (const auto& chord : browser_chords) cases.push_back({chord, where});
    return cases;
}

std::string chord_case_name(const ::testing::TestParamInfo<ChordCase>& info) {
    return quorvanta::testing::test_name(info.param.chord.name);
}

INSTANTIATE_TEST_SUITE_P(OnTheStartPage, BrowserChord, ::testing::ValuesIn(cases_on(Where::start_page)),
                         chord_case_name);
INSTANTIATE_TEST_SUITE_P(OnTheErrorPage, BrowserChord, ::testing::ValuesIn(cases_on(Where::error_page)),
                         chord_case_name);

// A page's popup, here on the engine's error page, gets none of the program's
// scripts (as the engine makes it), so there the chords reach the engine, and
// what they open is closed before its page runs: the engine's pages by the
// program's target watch, the task manager on the display.
class BrowserChordInAPopup : public ProgramOnADesktop, public ::testing::WithParamInterface<ChordCase> {};

TEST_P(BrowserChordInAPopup, LeavesNoBrowserWindowOrPage) {
    const auto& chord = GetParam().chord;
    ASSERT_TRUE(show(start_page, start_page));
    const auto windows_without_popup = windows_now();
    cdp().clear_events();
    ASSERT_TRUE(cdp().call("Runtime.evaluate",
                           {{"expression", "window.open(" + Json(unreachable).dump() +
                                               ", 'chords', 'popup,width=640,height=480'), true"},
                            {"userGesture", true}},
                           program().session));
    auto popup = wait_for<std::string>([&]() -> std::optional<std::string> {
        if (auto targets = cdp().call("Target.getTargets"))
            for (const auto& info : targets->value("targetInfos", Json::array()))
                if (info.value("type", "") == "page" && info.value("openerId", "") == program().target)
                    return info.value("targetId", "");
        return std::nullopt;
    });
    ASSERT_TRUE(popup) << "no popup";
    auto session = cdp().attach(*popup);
    ASSERT_TRUE(session) << session.error();
    auto popup_window = wait_for<unsigned long>([&]() -> std::optional<unsigned long> {
        for (auto window : windows_now())
            if (std::ranges::find(windows_without_popup, window) == windows_without_popup.end() &&
                program().desktop.display->window_name(window).value_or("") != "chromium")
                return window;
        return std::nullopt;
    });
    ASSERT_TRUE(popup_window) << "the popup shows no window";
    ASSERT_TRUE(wait_until("document.readyState === 'complete' && location.href === " + Json(error_document).dump(),
                           *session));
    ASSERT_TRUE(bring_to_front(*popup_window));

    const auto popup_gone = [&] {
        auto targets = cdp().call("Target.getTargets");
        if (!targets) return false;
        const auto infos = targets->value("targetInfos", Json::array());
        return std::ranges::none_of(infos, [&](const Json& info) { return info.value("targetId", "") == *popup; });
    };
    // Some chords turn the popup itself into a browser page (Ctrl+Shift+O
    // shows the bookmarks manager in it), which is then closed with it.
    const auto windows_before = press_and_settle(chord.keys, *session, *popup_window, popup_gone);
    EXPECT_TRUE(windows_before) << "the popup never heard the keys";
    if (windows_before) {
        const auto left = settled_extra(*windows_before, *popup);
        EXPECT_TRUE(left.empty()) << chord.name << " left " << describe(left);
        close_extra(left, *windows_before, *popup);
    }
    (void)cdp().call("Target.closeTarget", {{"targetId", *popup}});
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        const auto windows = windows_now();
        if (std::ranges::find(windows, *popup_window) == windows.end()) return true;
        return std::nullopt;
    }));
    EXPECT_EQ(eval("6 * 7").value_or(Json()), 42);
}

// Ctrl+S opens the save-page dialog in a popup: the same GTK file chooser, of
// the same class, that a page's file input opens, which nothing outside the
// engine tells apart; only the page scripts keep it shut.
std::vector<ChordCase> popup_cases() {
    auto cases = cases_on(Where::error_page);
    std::erase_if(cases, [](const ChordCase& c) { return std::string_view(c.chord.name) == "Ctrl+S"; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(OnTheErrorPageOfAPopup, BrowserChordInAPopup, ::testing::ValuesIn(popup_cases()),
                         chord_case_name);

using PageKeys = ProgramOnADesktop;

// Only the engine's default is cancelled: a page's own Ctrl+T still reaches it.
TEST_F(PageKeys, APageThatHandlesCtrlTItselfStillHearsIt) {
    ASSERT_TRUE(show(start_page, start_page));
    ASSERT_TRUE(bring_to_front());
    ASSERT_TRUE(eval("window.__ownCtrlT = []; addEventListener('keydown', (e) => {"
                     " if (e.ctrlKey && e.keyCode === 84) __ownCtrlT.push(e.defaultPrevented ? 'cancelled' : 'heard'); })"));
    const auto windows_before = press_and_settle({"Control_L", "t"});
    ASSERT_TRUE(windows_before);
    EXPECT_EQ(eval("__ownCtrlT").value_or(Json()), Json::array({"cancelled"}));
    const auto left = settled_extra(*windows_before);
    EXPECT_TRUE(left.empty()) << describe(left);
    close_extra(left, *windows_before);
}

// What a text field needs still works: typing, select all, cut, paste, undo,
// the arrows and Tab.
TEST_F(PageKeys, TextFieldsStillEdit) {
    ASSERT_TRUE(show(start_page, start_page));
    ASSERT_TRUE(bring_to_front());
    const auto& keyboard = *program().keyboard;
    // No chord: the markers alone, so the engine's hidden windows are there before.
    const auto settled = press_and_settle({});
    ASSERT_TRUE(settled);
    const auto windows_before = *settled;
    ASSERT_TRUE(eval("(() => { for (const id of ['second', 'first']) { const field = document.createElement('input');"
                     " field.id = id; document.body.prepend(field); }"
                     " document.getElementById('first').focus(); return true; })()"));
    const auto value = "document.getElementById('first').value";
    for (const char* key : {"a", "b", "c"}) ASSERT_TRUE(keyboard.press({key}));
    ASSERT_TRUE(wait_until(std::string(value) + " === 'abc'"));
    ASSERT_TRUE(keyboard.press({"Control_L", "a"}));
    ASSERT_TRUE(keyboard.press({"Control_L", "x"}));
    EXPECT_TRUE(wait_until(std::string(value) + " === ''")) << "Ctrl+A, Ctrl+X";
    ASSERT_TRUE(keyboard.press({"Control_L", "v"}));
    ASSERT_TRUE(keyboard.press({"Control_L", "v"}));
    EXPECT_TRUE(wait_until(std::string(value) + " === 'abcabc'")) << "Ctrl+V twice";
    ASSERT_TRUE(keyboard.press({"Control_L", "z"}));
    EXPECT_TRUE(wait_until(std::string(value) + " === 'abc'")) << "Ctrl+Z";
    ASSERT_TRUE(keyboard.press({"Control_L", "Shift_L", "z"}));
    EXPECT_TRUE(wait_until(std::string(value) + " === 'abcabc'")) << "Ctrl+Shift+Z";
    ASSERT_TRUE(keyboard.press({"Left"}));
    EXPECT_TRUE(wait_until("document.getElementById('first').selectionStart === 5")) << "Left";
    ASSERT_TRUE(keyboard.press({"Tab"}));
    EXPECT_TRUE(wait_until("document.activeElement.id === 'second'")) << "Tab";
    const auto left = settled_extra(windows_before);
    EXPECT_TRUE(left.empty()) << describe(left);
    close_extra(left, windows_before);
}

}  // namespace
