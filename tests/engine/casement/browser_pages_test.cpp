// Which of the engine's targets are its own browser pages, closed at once, and
// which are the program's windows or a page's popups, left alone; and the race
// between a window the program asks for and the engine's report of it.
#include "chromium/browser_pages.hpp"
#include "support/test_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace casement::chromium {
namespace {

struct PageCase {
    const char* name;
    ReportedTarget target;
    BrowserPageRules rules;
    bool browser_page;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class BrowserPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(BrowserPage, Decision) {
    EXPECT_EQ(is_browser_page(GetParam().target, GetParam().rules), GetParam().browser_page);
}

constexpr BrowserPageRules shipped{};
constexpr BrowserPageRules tools_on{.developer_tools_allowed = true};
constexpr BrowserPageRules pages_on{.browser_pages_allowed = true};

INSTANTIATE_TEST_SUITE_P(
    Targets, BrowserPage,
    ::testing::Values(
        // What the browser shortcuts and menus open.
        PageCase{"new tab", {"page", "chrome://newtab/", false, false, true}, shipped, true},
        PageCase{"new tab page as it settles", {"page", "chrome://new-tab-page-third-party/", false, false, false},
                 shipped, true},
        PageCase{"history", {"page", "chrome://history/", false, false, true}, shipped, true},
        PageCase{"downloads", {"page", "chrome://downloads/", false, false, true}, shipped, true},
        PageCase{"bookmarks", {"page", "chrome://bookmarks/", false, false, true}, shipped, true},
        PageCase{"clear data settings", {"page", "chrome://settings/clearBrowserData", false, false, true}, shipped,
                 true},
        PageCase{"view source", {"page", "view-source:http://shell.localhost/", false, false, true}, shipped, true},
        PageCase{"untrusted page", {"page", "chrome-untrusted://terminal/", false, false, true}, shipped, true},
        PageCase{"search page", {"page", "chrome-search://local-ntp/", false, false, true}, shipped, true},
        PageCase{"help in a tabbed window", {"page", "https://support.google.com/chrome?p=help", false, false, true},
                 shipped, true},
        PageCase{"an unnamed new window", {"page", "", false, false, true}, shipped, true},
        PageCase{"developer tools", {"page", "devtools://devtools/bundled/inspector.html", false, false, true},
                 shipped, true},
        PageCase{"developer tools when on", {"page", "devtools://devtools/bundled/inspector.html", false, false, true},
                 tools_on, false},
        PageCase{"developer tools when browser pages are on", {"page", "devtools://devtools/", false, false, true},
                 pages_on, true},
        // What stays: the program's windows, a page's popups, the page's own print.
        PageCase{"the program's window", {"page", "https://app.quorvanta.example/", false, true, true}, shipped, false},
        PageCase{"the program's window sent to an engine page", {"page", "chrome://version/", false, true, false},
                 shipped, false},
        PageCase{"a popup", {"page", "", true, false, true}, shipped, false},
        PageCase{"a popup that loaded", {"page", "https://app.quorvanta.example/x", true, false, false}, shipped,
                 false},
        PageCase{"a popup on view source", {"page", "view-source:https://a.example/", true, false, false}, shipped,
                 true},
        PageCase{"print preview", {"page", "chrome://print/", false, false, false}, shipped, false},
        PageCase{"a kept page that changed", {"page", "https://a.example/", false, false, false}, shipped, false},
        PageCase{"a new page of an automation client", {"page", "about:blank", false, false, true}, shipped, true},
        PageCase{"new tab when browser pages are on", {"page", "chrome://newtab/", false, false, true}, pages_on,
                 false},
        // Not pages: the browser window's own parts, frames, workers.
        PageCase{"omnibox popup", {"browser_ui", "chrome://omnibox-popup.top-chrome/", false, false, true}, shipped,
                 false},
        PageCase{"print preview frame", {"iframe", "chrome-untrusted://print/1/0/", false, false, true}, shipped,
                 false},
        PageCase{"print preview starting", {"other", "", false, false, true}, shipped, false},
        PageCase{"service worker", {"service_worker", "https://a.example/sw.js", false, false, true}, shipped,
                 false}),
    [](const auto& info) { return quorvanta::testing::test_name(info.param.name); });

cdp::target::TargetInfo page(std::string id, std::string url, std::string opener = {}) {
    return {std::move(id), "page", std::move(url), std::move(opener)};
}

struct Closed {
    std::vector<std::string> ids;
    BrowserPages::Close recorder() {
        return [this](const std::string& id) { ids.push_back(id); };
    }
};

TEST(BrowserPages, TheFirstWindowAndTheProgramsOwnStayTheRestGoes) {
    Closed closed;
    BrowserPages pages({}, closed.recorder());
    pages.claimed("first");
    pages.reported(page("first", "data:text/html,"), true);
    pages.reported(page("first", "https://app.quorvanta.example/"), false);
    pages.reported(page("popup", "", "first"), true);
    pages.reported(page("help", "https://support.google.com/"), true);
    pages.reported(page("tab", "chrome://newtab/"), true);
    EXPECT_EQ(closed.ids, (std::vector<std::string>{"help", "tab"}));
}

// The engine reports the program's new window before it answers the call.
TEST(BrowserPages, AWindowReportedBeforeTheAnswerIsTheProgramsOwn) {
    Closed closed;
    BrowserPages pages({}, closed.recorder());
    pages.claimed("first");
    pages.making_window();
    pages.reported(page("second", ""), true);
    pages.reported(page("second", "data:text/html,"), false);
    EXPECT_TRUE(closed.ids.empty());
    pages.window_made("second");
    pages.reported(page("second", "https://app.quorvanta.example/"), false);
    EXPECT_TRUE(closed.ids.empty());
}

// ... and a page of the engine's own that appears meanwhile goes once every answer is in.
TEST(BrowserPages, AnEnginePageReportedWhileWindowsAreMadeGoesAfterTheAnswers) {
    Closed closed;
    BrowserPages pages({}, closed.recorder());
    pages.making_window();
    pages.making_window();
    pages.reported(page("second", ""), true);
    pages.reported(page("help", ""), true);
    pages.reported(page("tab", "chrome://newtab/"), true);  // plainly the engine's: at once
    EXPECT_EQ(closed.ids, (std::vector<std::string>{"tab"}));
    pages.window_made("second");
    EXPECT_EQ(closed.ids, (std::vector<std::string>{"tab"}));
    pages.reported(page("third", ""), true);
    pages.window_made("third");
    EXPECT_EQ(closed.ids, (std::vector<std::string>{"tab", "help"}));
}

TEST(BrowserPages, AWaitingPageThatShowsABrowserPageGoesAtOnce) {
    Closed closed;
    BrowserPages pages({}, closed.recorder());
    pages.making_window();
    pages.reported(page("history", ""), true);
    pages.reported(page("history", "chrome://history/"), false);
    EXPECT_EQ(closed.ids, (std::vector<std::string>{"history"}));
    pages.window_made("");  // the call failed
    EXPECT_EQ(closed.ids, (std::vector<std::string>{"history"}));
}

// Reported again while closing (its title, its address), it is closed once;
// a target that is gone takes its marks with it.
TEST(BrowserPages, EachPageIsClosedOnce) {
    Closed closed;
    BrowserPages pages({}, closed.recorder());
    pages.reported(page("tab", "chrome://newtab/"), true);
    pages.reported(page("tab", "chrome://new-tab-page-third-party/"), false);
    pages.gone("tab");
    pages.claimed("first");
    pages.gone("first");
    pages.reported(page("first", "chrome://history/"), false);
    EXPECT_EQ(closed.ids, (std::vector<std::string>{"tab", "first"}));
}

}  // namespace
}  // namespace casement::chromium
