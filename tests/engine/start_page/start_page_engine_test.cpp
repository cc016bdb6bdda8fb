// The start page as a person would use it: the program itself serves it from
// its generated store on the local origin, and the greeting goes through its
// page bridge.
#include "assets/local_origin.hpp"
#include "engine_harness.hpp"
#include "running_shell.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

namespace quorvanta::assets {
namespace {

using casement::testing::Window;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view local_origin = "http://shell.localhost";

struct Served {
    std::string url;
    int status = 0;
    // Empty when the answer carried no Content-Type header.
    std::string content_type;
};

// One run of the program for the suite, and what its local origin answered.
struct SuiteRun {
    // Guards served, which the scheme hook appends to while a test may be clearing or copying it.
    std::mutex mutex;
    std::vector<Served> served;
    // Declared after what its hooks reach, so the program goes first.
    std::unique_ptr<quorvanta::testing::RunningShell> shell;
};

// The program is started once and shared by the tests, so what one test leaves in it reaches the
// next. open() gives each test a fresh document and an empty record.
class StartPage : public ::testing::Test {
protected:
    // The program on its start page, recording what the local origin answers.
    static void SetUpTestSuite() {
        // Set before the program starts, since its hook records through this pointer and can fire
        // as soon as the start page is requested.
        suite = new SuiteRun;
        quorvanta::testing::ShellSettings settings;
        settings.start = "/";
        settings.hooks.window_setup = [](casement::WebViewSetup& setup) {
            // A reference into the map, so assigning to it below replaces the program's own
            // handler with a wrapper around it. That handler must already be registered when this
            // hook runs, or the wrapper would have nothing to call.
            auto& handler = setup.schemes[std::string(local_scheme)];
            handler = [inner = std::move(handler)](casement::WebView& webview, casement::SchemeRequest request, casement::SchemeResponder responder) {
                // Held by shared_ptr so the sink stays copyable even if a responder can only be
                // moved, and so it lives until the answer comes, which may be after this handler
                // has returned.
                auto outer = std::make_shared<casement::SchemeResponder>(std::move(responder));
                // Copies the URL now, because the request itself is moved into the inner handler
                // below.
                auto sink = [url = request.url, outer](casement::SchemeOutcome outcome) {
                    // Records before passing the answer on: the page cannot have a file that is
                    // not yet in the list, and the pointer into outcome is still valid. Outcomes
                    // that are not a response go through unrecorded.
                    if (const auto* response = std::get_if<casement::SchemeResponse>(&outcome)) record(url, *response);
                    outer->answer(std::move(outcome));
                };
                inner(webview, std::move(request), casement::SchemeResponder(std::move(sink)));
            };
        };
        suite->shell = quorvanta::testing::RunningShell::start(std::move(settings));
    }
    static void TearDownTestSuite() {
        // The pointer is cleared only after the delete, so an answer recorded while the program
        // shuts down still finds the mutex and the list.
        delete suite;
        suite = nullptr;
    }

    // Shows path on the local origin in a fresh document, with nothing recorded before it.
    Window* open(const std::string& path) {
        // Null tells the test that the program is not running or the page could not be shown; each
        // test asserts on it before using the window.
        if (!suite->shell) return nullptr;
        {
            std::lock_guard lock(suite->mutex);
            // Cleared before the page is shown. Otherwise an answer for "/" left by an earlier
            // test could satisfy served_for() in this one.
            suite->served.clear();
        }
        if (!suite->shell->show(path)) return nullptr;
        Window& window = suite->shell->window();
        // Fully loaded (its script has run), with both logos decoded.
        EXPECT_TRUE(window.wait_until("document.images.length === 2 &&"
                                      " [...document.images].every(i => i.complete && i.naturalWidth > 0)"));
        // main.js takes the bridge when it runs; without it the form would submit natively.
        const std::string has_bridge = "typeof window.__SHELL__?.core?.callCommand === 'function'";
        // An evaluation that fails counts as false. A mismatch marks the test as failed but still
        // returns the window, as a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_EQ(window.eval(has_bridge).value_or(false), true)
            << "the page bridge scripts were missing from the first document";
        return &window;
    }

    static void record(const std::string& url, const casement::SchemeResponse& response) {
        std::lock_guard lock(suite->mutex);
        suite->served.push_back({url, response.status, std::string(response.headers.get("Content-Type").value_or(""))});
    }
    // Returns a copy so that callers can loop over it without holding the lock while new answers
    // arrive.
    std::vector<Served> served() {
        std::lock_guard lock(suite->mutex);
        return suite->served;
    }
    // Matches the whole URL and returns the first answer recorded for it, or nullopt if the path
    // was never answered.
    std::optional<Served> served_for(const std::string& path) {
        for (const auto& s : served())
            if (s.url == std::string(local_origin) + path) return s;
        return std::nullopt;
    }

    // The name goes in unescaped, as the page should show it. An empty name gives "Hello, ! You've
    // been greeted from C++!".
    static std::string greeting_for(const std::string& name) {
        return "Hello, " + name + "! You've been greeted from C++!";
    }
    static std::filesystem::path output_dir() {
        std::filesystem::path dir = QUORVANTA_TEST_OUTPUT_DIR;
        std::filesystem::create_directories(dir);
        return dir;
    }

    static inline SuiteRun* suite = nullptr;
};

// Checks the load from both ends: what the engine says it fetched, and what the wrapped handler
// recorded as answered.
TEST_F(StartPage, LoadsEveryFileWithoutAFailedRequest) {
    auto page = open("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->eval("document.title").value(), "Casement App");
    EXPECT_EQ(page->eval("document.querySelector('h1').textContent").value(), "Welcome to Casement");

    // Every resource the engine fetched answered 200.
    auto resources = page->eval(
        "performance.getEntriesByType('resource').map(e => [new URL(e.name).pathname, e.responseStatus])");
    ASSERT_TRUE(resources);
    std::set<std::string> fetched;
    for (const auto& entry : *resources) {
        // Each entry is a pair such as ["/main.js", 200].
        EXPECT_EQ(entry[1], 200) << entry[0];
        fetched.insert(entry[0].get<std::string>());
    }
    // The engine may also ask for /favicon.ico, which the start page answers.
    fetched.erase("/favicon.ico");
    // Comparing whole sets catches an unexpected extra request as well as a missing one.
    EXPECT_EQ(fetched, (std::set<std::string>{"/styles.css", "/main.js", "/assets/framework.svg",
                                              "/assets/javascript.svg"}));
    // The document is not among the resource entries, so its status comes from the navigation
    // entry.
    EXPECT_EQ(page->eval("performance.getEntriesByType('navigation')[0].responseStatus").value(), 200);

    const std::vector<std::pair<std::string, std::string>> expected{{"/", "text/html"},
                                                                    {"/styles.css", "text/css"},
                                                                    {"/main.js", "text/javascript"},
                                                                    {"/assets/framework.svg", "image/svg+xml"},
                                                                    {"/assets/javascript.svg", "image/svg+xml"}};
    for (const auto& [path, type] : expected) {
        auto s = served_for(path);
        ASSERT_TRUE(s) << path;
        EXPECT_EQ(s->status, 200) << path;
        EXPECT_EQ(s->content_type, type) << path;
    }
    // Also covers answers outside the expected list, such as one for /favicon.ico.
    for (const auto& s : served()) EXPECT_EQ(s.status, 200) << s.url;

    // The style sheet applied.
    EXPECT_EQ(page->eval("getComputedStyle(document.querySelector('.container')).display").value(), "flex");
}

TEST_F(StartPage, EnterGreetsWithoutReloadAndKeepsTheText) {
    auto page = open("/");
    ASSERT_TRUE(page);
    // A marker on the window object is lost when a new document loads, so finding it after the
    // greeting proves there was no reload.
    ASSERT_TRUE(page->eval("window.loadedOnce = true"));
    ASSERT_TRUE(page->click("#greet-input"));
    ASSERT_TRUE(page->type_text("Ada"));
    ASSERT_TRUE(page->press_key("Enter"));
    const std::string expected = greeting_for("Ada");
    // The greeting arrives asynchronously, hence the wait. Dumping the text as JSON turns it into
    // a quoted and escaped JavaScript string literal.
    EXPECT_TRUE(page->wait_until("document.querySelector('#greet-msg').textContent === " + json(expected).dump()))
        << page->eval("document.querySelector('#greet-msg').textContent")->dump();
    EXPECT_EQ(page->eval("window.loadedOnce === true").value(), true);
    EXPECT_EQ(page->eval("document.querySelector('#greet-input').value").value(), "Ada");
    // A native form submit would have navigated and could have left a query string here.
    EXPECT_EQ(page->eval("location.href").value(), std::string(local_origin) + "/");
}

TEST_F(StartPage, EmptyNameGetsTheEmptyNameGreeting) {
    auto page = open("/");
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->click("button[type=submit]"));
    EXPECT_TRUE(page->wait_until("document.querySelector('#greet-msg').textContent === " +
                                 json(greeting_for("")).dump()))
        << page->eval("document.querySelector('#greet-msg').textContent")->dump();
}

TEST_F(StartPage, MarkupInTheNameIsShownLiterally) {
    auto page = open("/");
    ASSERT_TRUE(page);
    // If this were parsed as HTML, the elements would become children of the message and the
    // broken image's onerror would change the title. The checks below look for each of these
    // effects.
    const std::string name = "<b>bold</b><img src=x onerror=\"document.title='pwned'\">";
    ASSERT_TRUE(page->click("#greet-input"));
    ASSERT_TRUE(page->type_text(name));
    ASSERT_TRUE(page->click("button[type=submit]"));
    // Parsed markup would fail here already, because textContent would then read "Hello, bold!"
    // without the tags.
    EXPECT_TRUE(page->wait_until("document.querySelector('#greet-msg').textContent === " +
                                 json(greeting_for(name)).dump()))
        << page->eval("document.querySelector('#greet-msg').textContent")->dump();
    EXPECT_EQ(page->eval("document.querySelector('#greet-msg').childElementCount").value(), 0);
    EXPECT_EQ(page->eval("document.title").value(), "Casement App");
}

TEST_F(StartPage, NestedUnknownPathShowsThePageUnstyled) {
    auto page = open("/x/y");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->eval("document.title").value(), "Casement App");
    // The relative style sheet resolves to /x/styles.css, which is the start page again.
    auto sheet = served_for("/x/styles.css");
    ASSERT_TRUE(sheet);
    // Answered as HTML, the sheet is not applied, so the container below computes to "block"
    // instead of the "flex" seen on the styled page.
    EXPECT_EQ(sheet->content_type, "text/html");
    EXPECT_EQ(page->eval("getComputedStyle(document.querySelector('.container')).display").value(), "block");
    // Images loaded (open() waited for them) and the script runs: the form greets.
    ASSERT_TRUE(page->click("#greet-input"));
    ASSERT_TRUE(page->type_text("nested"));
    ASSERT_TRUE(page->press_key("Enter"));
    EXPECT_TRUE(page->wait_until("document.querySelector('#greet-msg').textContent === " +
                                 json(greeting_for("nested")).dump()));
}

// Colours are written exactly as getComputedStyle returns them, spaces included, because they are
// compared as text.
struct Scheme {
    std::string name;
    std::string background;  // of the root element
    std::string text;
};

TEST_F(StartPage, LightAndDarkSchemesWithScreenshots) {
    auto page = open("/");
    ASSERT_TRUE(page);
    for (const auto& scheme : {Scheme{"light", "rgb(246, 246, 246)", "rgb(15, 15, 15)"},
                               Scheme{"dark", "rgb(47, 47, 47)", "rgb(246, 246, 246)"}}) {
        // The nested braces build {"features": [{"name": "prefers-color-scheme", "value":
        // "light"}]}, an array holding one object.
        ASSERT_TRUE(page->devtools("Emulation.setEmulatedMedia",
                                   {{"features", json::array({{{"name", "prefers-color-scheme"},
                                                               {"value", scheme.name}}})}}));
        // Waits for the background to change first, so the text colour read next belongs to the
        // new scheme.
        EXPECT_TRUE(page->wait_until("getComputedStyle(document.documentElement).backgroundColor === '" +
                                     scheme.background + "'"))
            << scheme.name;
        EXPECT_EQ(page->eval("getComputedStyle(document.documentElement).color").value(), scheme.text);
        // Let the greeting show in the picture too.
        ASSERT_TRUE(page->eval("document.querySelector('#greet-input').value = 'World'"));
        ASSERT_TRUE(page->click("button[type=submit]"));
        EXPECT_TRUE(page->wait_until("document.querySelector('#greet-msg').textContent === " +
                                     json(greeting_for("World")).dump()))
            << scheme.name << ": " << page->eval("document.querySelector('#greet-msg').textContent")->dump();
        auto file = output_dir() / ("start_page_" + scheme.name + ".png");
        ASSERT_TRUE(page->screenshot(file));
        // Only rules out an empty or stub file; the picture's content is not compared.
        EXPECT_GT(std::filesystem::file_size(file), 1000u) << file;
    }
    // The program outlives this test; the next page gets the engine's own scheme again.
    EXPECT_TRUE(page->devtools("Emulation.setEmulatedMedia", {{"features", json::array()}}));
}

}  // namespace
}  // namespace quorvanta::assets
