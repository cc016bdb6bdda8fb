// Windows that pages open, as a user meets them: the shipped program on a
// virtual display with openbox, a loopback stand-in for the hosted
// application, and popups opened from a user's gesture. A popup is one of the
// program's windows (its class and caption, no tab strip, its scripts from the
// first document) and its opener can hear it; what would be a browser's tab
// or page opens nothing.
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "processes.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::CdpClient;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

// A sign-in page that tells its opener it is done and closes itself.
constexpr std::string_view signed_in_page = R"(<!doctype html><title>signed in</title>
<script>
  window.opener.postMessage({ signedIn: true, host: typeof window.__CASEMENT_HOST__ }, '*');
  window.close();
</script>)";

// A page with one big link, for the context menu.
constexpr std::string_view link_page = R"(<!doctype html><title>links</title>
<a id="link" href="/plain" style="display:block;width:400px;height:120px;margin:40px">a link</a>)";

constexpr std::string_view opener_page = R"(<!doctype html><title>app</title>
<script>
  window.heard = [];
  addEventListener('message', (e) => window.heard.push(e.data));
</script>)";

// The program started once for the suite, with its automation port on.
class PagePopups : public ::testing::Test {
protected:
    // Declared in the order they may go: the program before the server and its folder.
    struct Running {
        TempFolder folder;
        HttpServer hosted;
        DesktopProgram program;
    };

    static void SetUpTestSuite() {
        if (auto missing = DesktopProgram::missing_tool()) {
            skip_reason_ = *missing;
            return;
        }
        running_ = std::make_unique<Running>();
        start_error_ = start(*running_);
    }

    static void TearDownTestSuite() { running_.reset(); }

    void SetUp() override {
        if (!skip_reason_.empty()) GTEST_SKIP() << skip_reason_;
        ASSERT_EQ(start_error_, "");
    }

    void TearDown() override {
        // Whatever a case left open goes, so that the next one starts with the main window alone.
        for (const auto& popup : popups()) (void)cdp().call("Target.closeTarget", {{"targetId", popup}});
        (void)wait_for<bool>([&]() -> std::optional<bool> {
            if (popups().empty()) return true;
            return std::nullopt;
        });
    }

    static std::string start(Running& r) {
        r.hosted.serve_html("/", std::string(opener_page));
        r.hosted.serve_html("/signed-in", std::string(signed_in_page));
        r.hosted.serve_html("/plain", "<!doctype html><title>plain</title><p>plain");
        r.hosted.serve_html("/links", std::string(link_page));
        if (auto started = r.program.start(QUORVANTA_PATH, r.folder.path()); !started.empty()) return started;
        // The engine's new targets are heard from here on.
        if (!r.program.cdp->call("Target.setDiscoverTargets", {{"discover", true}})) return "cannot watch the engine's targets";
        return {};
    }

    static DesktopProgram& program() { return running_->program; }
    static HttpServer& hosted() { return running_->hosted; }
    static CdpClient& cdp() { return *running_->program.cdp; }

    static std::expected<Json, std::string> eval(const std::string& expression, const std::string& session = {}) {
        return cdp().evaluate(session.empty() ? program().session : session, expression);
    }
    static bool wait_until(const std::string& expression, const std::string& session = {}) {
        return wait_for<bool>([&]() -> std::optional<bool> {
                   auto value = cdp().evaluate(session.empty() ? program().session : session, "!!(" + expression + ")",
                                               10s);
                   if (value && *value == true) return true;
                   return std::nullopt;
               }).has_value();
    }
    static bool show(const std::string& url) {
        if (!cdp().call("Page.navigate", {{"url", url}}, program().session)) return false;
        return wait_until("document.readyState === 'complete' && location.href === " + Json(url).dump());
    }
    // What a click on a button of the page would run: a user's gesture.
    static ::testing::AssertionResult run_as_click(const std::string& script) {
        auto ran = cdp().call("Runtime.evaluate", {{"expression", script + "; true"}, {"userGesture", true}},
                              program().session);
        if (ran) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << ran.error();
    }

    static std::vector<Json> targets() {
        auto found = cdp().call("Target.getTargets");
        if (!found) return {};
        return found->value("targetInfos", std::vector<Json>{});
    }
    // The pages other than the main window's.
    static std::vector<std::string> popups() {
        std::vector<std::string> ids;
        for (const auto& info : targets())
            if (info.value("type", "") == "page" && info.value("targetId", "") != program().target)
                ids.push_back(info.value("targetId", ""));
        return ids;
    }
    static std::vector<unsigned long> windows_now() { return program().mapped_windows(); }
    // A mapped window that was not there before.
    static std::optional<unsigned long> new_window(const std::vector<unsigned long>& before) {
        return wait_for<unsigned long>([&]() -> std::optional<unsigned long> {
            for (auto window : windows_now())
                if (std::ranges::find(before, window) == before.end()) return window;
            return std::nullopt;
        });
    }

    static inline std::unique_ptr<Running> running_;
    static inline std::string start_error_, skip_reason_;
};

struct OpenCase {
    const char* name;
    const char* features;  // window.open's third argument, as JavaScript
};

class PopupFromAClick : public PagePopups, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(PopupFromAClick, IsAWindowOfTheProgramWithItsScriptsAndItsOpener) {
    ASSERT_TRUE(show(hosted().url("/")));
    const auto before = windows_now();
    ASSERT_TRUE(run_as_click("window.popup = window.open(" + Json(hosted().url("/plain")).dump() +
                             ", 'popup', " + GetParam().features + ")"));
    auto popup = wait_for<std::string>([&]() -> std::optional<std::string> {
        for (const auto& info : targets())
            if (info.value("type", "") == "page" && info.value("openerId", "") == program().target &&
                info.value("url", "").ends_with("/plain"))
                return info.value("targetId", "");
        return std::nullopt;
    });
    ASSERT_TRUE(popup) << "no popup page";
    auto window = new_window(before);
    ASSERT_TRUE(window) << "the popup shows no window";
    auto& display = *program().desktop.display;
    EXPECT_EQ(display.window_class(*window).value_or(""), "Quorvanta");
    // The program's caption, not the page's title.
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (display.window_name(*window).value_or("") == "Quorvanta") return true;
        return std::nullopt;
    })) << "caption: " << display.window_name(*window).value_or("(none)");
    // An app popup, not a tabbed browser window.
    EXPECT_EQ(display.property(*window, "WM_WINDOW_ROLE").value_or(quorvanta::testing::XDisplay::Property{}).text,
              "pop-up");

    auto session = cdp().attach(*popup);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(wait_until("document.readyState === 'complete'", *session));
    // The program's scripts ran in its first document, and the opener is reachable.
    EXPECT_EQ(eval("typeof window.__CASEMENT_HOST__", *session).value_or(Json()), "object");
    EXPECT_EQ(eval("window.opener !== null", *session).value_or(Json()), true);
    // Its bridge names its own window, whose label the access tables do not admit.
    const auto label = eval("window.__SHELL_INTERNALS__.metadata.currentWindow.label", *session);
    EXPECT_TRUE(label && label->is_string() && label->get<std::string>().starts_with("popup-"))
        << (label ? label->dump() : label.error());
    EXPECT_EQ(eval("window.__SHELL__.core.callCommand('plugin:app|version').then(() => 'ran', (e) => e)", *session)
                  .value_or(Json()),
              "Command plugin:app|version not allowed by ACL");
    EXPECT_EQ(eval("window.popup.closed", program().session).value_or(Json()), false);
}

INSTANTIATE_TEST_SUITE_P(WindowOpen, PopupFromAClick,
                         ::testing::Values(OpenCase{"WithoutFeatures", "undefined"},
                                           OpenCase{"WithPopupFeatures", "'popup,width=520,height=420'"},
                                           OpenCase{"WithASizeOnly", "'width=480,height=360'"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The usual sign-in flow: the popup posts its result to its opener and closes;
// the opener hears it and the popup's window goes.
TEST_F(PagePopups, ASignInPopupPostsToItsOpenerAndCloses) {
    ASSERT_TRUE(show(hosted().url("/")));
    const auto before = windows_now();
    ASSERT_TRUE(run_as_click("window.open(" + Json(hosted().url("/signed-in")).dump() +
                             ", 'signin', 'popup,width=500,height=600')"));
    ASSERT_TRUE(wait_until("window.heard.length === 1"));
    EXPECT_EQ(eval("window.heard[0]").value_or(Json()), (Json{{"signedIn", true}, {"host", "object"}}));
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (popups().empty() && windows_now() == before) return true;
        return std::nullopt;
    })) << "the popup stayed";
    EXPECT_EQ(eval("6 * 7").value_or(Json()), 42);
}

// A hosted page that reaches for the engine's own pages by itself gets none.
TEST_F(PagePopups, AHostedPageOpeningBrowserPagesGetsNothing) {
    ASSERT_TRUE(show(hosted().url("/")));
    const auto before = windows_now();
    for (const char* address : {"chrome://settings", "view-source:http://127.0.0.1/", "chrome://newtab"}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(run_as_click(std::string("window.open('") + address + "')"));
        ASSERT_TRUE(run_as_click(std::string("window.open('") + address + "', '_blank', 'noopener')"));
        ASSERT_TRUE(run_as_click(std::string("try { location.href = '") + address + "' } catch (e) {}"));
    }
    // Each try has had its time once a page load after them has finished.
    ASSERT_TRUE(show(hosted().url("/plain")));
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        for (const auto& info : targets()) {
            const auto url = info.value("url", "");
            if (url.starts_with("chrome://") || url.starts_with("view-source:")) return std::nullopt;
        }
        if (windows_now() != before) return std::nullopt;
        return true;
    }, 10s)) << "a browser page or window is left";
    EXPECT_EQ(eval("location.pathname").value_or(Json()), "/plain");
}

// A page that reaches for another window.open, an empty frame's, from a real
// click in that frame: it is the program's too, and the window it opens a
// program popup, never a tabbed browser window.
TEST_F(PagePopups, AnEmptyFramesWindowOpenFromAClickOpensAProgramPopup) {
    ASSERT_TRUE(show(hosted().url("/")));
    const auto before = windows_now();
    auto& display = *program().desktop.display;
    ASSERT_TRUE(eval("(() => { const frame = document.createElement('iframe');"
                     " frame.style = 'position:fixed;left:0;top:0;width:300px;height:200px;border:0';"
                     " document.body.append(frame);"
                     " frame.contentDocument.body.style = 'margin:0;height:200px';"
                     " frame.contentDocument.body.onclick = () => { window.fromFrame = frame.contentWindow.open(" +
                     Json(hosted().url("/plain")).dump() + "); };"
                     " return true; })()"));
    ASSERT_TRUE(program().bring_to_front()) << "the window never came to the front";
    auto screen = display.to_screen(program().window, 150, 100);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(program().keyboard->click(screen->first, screen->second, 1));
    ASSERT_TRUE(wait_until("window.fromFrame !== undefined"));
    EXPECT_EQ(eval("window.fromFrame !== null").value_or(Json()), true) << "the click opened nothing";
    auto window = new_window(before);
    ASSERT_TRUE(window) << "the popup shows no window";
    EXPECT_EQ(display.property(*window, "WM_WINDOW_ROLE").value_or(quorvanta::testing::XDisplay::Property{}).text,
              "pop-up");
    EXPECT_EQ(display.window_class(*window).value_or(""), "Quorvanta");
}

// A form that asks for a new tab opens no browser window: nothing stays with
// a tab strip, and the page goes on.
TEST_F(PagePopups, AFormForANewTabLeavesNoTabbedWindow) {
    ASSERT_TRUE(show(hosted().url("/")));
    const auto before = windows_now();
    ASSERT_TRUE(run_as_click("const form = document.createElement('form'); form.action = " +
                             Json(hosted().url("/plain")).dump() +
                             "; form.target = '_blank'; document.body.append(form); form.submit()"));
    ASSERT_TRUE(show(hosted().url("/plain")));
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        for (auto window : windows_now())
            if (std::ranges::find(before, window) == before.end() &&
                program().desktop.display->property(window, "WM_WINDOW_ROLE")
                        .value_or(quorvanta::testing::XDisplay::Property{})
                        .text != "pop-up")
                return std::nullopt;
        return true;
    }, 10s)) << "a tabbed window is left";
    EXPECT_TRUE(popups().empty()) << popups().size() << " pages besides the window";
    EXPECT_EQ(eval("6 * 7").value_or(Json()), 42);
}

// The engine's context menu, opened with the real mouse and its entry chosen
// with the real keyboard. Entries that lead out of the program (a new tab, an
// incognito window, the page's source, the developer tools) open a page the
// engine reports, which is closed before it runs: no window is left, and the
// page goes on.
struct MenuCase {
    const char* name;
    bool on_link;                   // the link's menu, else the page's
    std::vector<std::string> keys;  // from the menu's top (Down) or its end (Up)
    const char* opens;              // the start of the address of the page the entry makes
};

void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.name; }

class ContextMenuEntry : public PagePopups, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(ContextMenuEntry, OpensNoWindowAndThePageGoesOn) {
    const auto& c = GetParam();
    ASSERT_TRUE(show(hosted().url("/links")));
    const auto before = windows_now();
    auto& display = *program().desktop.display;
    ASSERT_TRUE(program().bring_to_front()) << "the window never came to the front";
    auto point = eval(c.on_link ? "(() => { const r = link.getBoundingClientRect();"
                                  " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()"
                                : "[innerWidth - 200, innerHeight - 200]");
    ASSERT_TRUE(point && point->is_array()) << (point ? point->dump() : point.error());
    auto screen = display.to_screen(program().window, (*point)[0].get<int>(), (*point)[1].get<int>());
    ASSERT_TRUE(screen);
    cdp().clear_events();
    ASSERT_TRUE(program().keyboard->click(screen->first, screen->second, 3));
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (display.menu_shown()) return true;
        return std::nullopt;
    })) << "no context menu";
    for (const auto& key : c.keys) ASSERT_TRUE(program().keyboard->press({key}));
    ASSERT_TRUE(program().keyboard->press({"Return"}));

    const std::string opens = c.opens;
    auto made = cdp().wait_for_event([&](const auto& event) {
        if (event.method != "Target.targetCreated") return false;
        const auto url = event.params["targetInfo"].value("url", "");
        return url.starts_with(opens) || (opens.starts_with("/") && url.ends_with(opens));
    }, 15s);
    EXPECT_TRUE(made) << "the entry made no page: " << (made ? "" : made.error());
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (popups().empty() && windows_now() == before && !display.menu_shown()) return true;
        return std::nullopt;
    }, 10s)) << popups().size() << " pages besides the window";
    EXPECT_EQ(eval("location.pathname").value_or(Json()), "/links");
    EXPECT_EQ(eval("6 * 7").value_or(Json()), 42);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ContextMenuEntry,
    ::testing::Values(MenuCase{"OpenLinkInNewTab", true, {"Down"}, "/plain"},
                      MenuCase{"OpenLinkInIncognitoWindow", true, {"Down", "Down"}, "/plain"},
                      MenuCase{"Inspect", false, {"Up"}, "devtools://"},
                      MenuCase{"ViewPageSource", false, {"Up", "Up"}, "view-source:"}),
    [](const auto& info) { return std::string(info.param.name); });

// A flood of popups, one per click, ends at a bound; the program stays.
TEST_F(PagePopups, AFloodOfPopupsStopsAtTheBound) {
    ASSERT_TRUE(show(hosted().url("/")));
    // The engine lets one popup open per click.
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(run_as_click("window.open(" + Json(hosted().url("/plain")).dump() + ", 'flood" +
                                 std::to_string(i) + "', 'popup,width=200,height=200')"));
    // Popups beyond the bound are closed as the engine reports them.
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (popups().size() == 16) return true;
        return std::nullopt;
    }, 30s)) << popups().size() << " popups";
    EXPECT_EQ(eval("6 * 7").value_or(Json()), 42);
}

}  // namespace

namespace {

// Popups do not keep the program running: the user closes the main window
// (the window manager's close) while a popup is open, and the program ends
// cleanly with its engine and the popup's window.
TEST(PopupsAndTheMainWindow, ClosingTheMainWindowEndsTheProgramWithItsPopups) {
    if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
    TempFolder folder;
    HttpServer hosted;
    hosted.serve_html("/", "<!doctype html><title>app</title><p>app");
    DesktopProgram program;
    ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path()), "");
    auto& cdp = *program.cdp;
    ASSERT_TRUE(cdp.call("Page.navigate", {{"url", hosted.url("/")}}, program.session));
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto done = cdp.evaluate(program.session, "document.readyState === 'complete' && location.pathname", 10s);
        if (done && *done == "/") return true;
        return std::nullopt;
    }));
    ASSERT_TRUE(cdp.call("Runtime.evaluate",
                         {{"expression", "window.open(" + Json(hosted.url("/")).dump() + ", 'p', 'popup'), true"},
                          {"userGesture", true}},
                         program.session));
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (program.mapped_windows().size() == 2) return true;
        return std::nullopt;
    })) << "the popup shows no window";

    ASSERT_TRUE(program.desktop.display->request_close(program.window));
    EXPECT_EQ(program.program->wait_exit(), 0) << program.program->err();
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (casement::testing::processes_in_group(program.engine).empty()) return true;
        return std::nullopt;
    })) << "the engine outlived the program";
    EXPECT_TRUE(program.mapped_windows().empty());
}

}  // namespace
