// Link interception and the opener's page API in headless Chromium, on the
// program itself (its opener service, bridge and access tables), with a
// recording stand-in for the system's opener program.
#include "engine_harness.hpp"
#include "opener_test_support.hpp"
#include "page_api_scripts.hpp"
#include "running_shell.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

namespace quorvanta {
namespace {

using casement::testing::HttpServer;
using casement::testing::MouseButton;
using casement::testing::Window;
using nlohmann::json;
using namespace std::chrono_literals;
using Calls = std::vector<std::vector<std::string>>;

// Links every page of these tests carries. `external` opens a new browsing
// context, `plain` does not; `aux` records middle clicks without opening a tab.
std::string links_page(const std::string& title, const std::string& plain_href) {
    return "<!doctype html><meta charset=utf-8><title>" + title + R"(</title>
<style>a { display: block; margin: 20px; font-size: 24px; }</style>
<a id="external" href="https://example.com/docs?q=1&amp;r=2" target="_blank">external</a>
<a id="plain" href=")" + plain_href + R"(">plain</a>
<a id="mail" href="mailto:someone@example.com">mail</a>
<a id="ftp" href="ftp://example.com/f" target="_blank">ftp</a>
<a id="nested" href="tel:+4912345" target="_blank"><span id="inner">nested</span></a>
<script>
  window.pageMarker = 'still here';
  window.auxClicks = 0;
  addEventListener('auxclick', (e) => { window.auxClicks++; e.preventDefault(); });
</script>)";
}

struct Exchange {
    std::string url;
    std::string body;
    std::string reply;  // the response body, once answered
};

// One run of the program for the suite, and every POST to its ipc scheme with the answer.
struct SuiteRun {
    std::mutex mutex;
    std::vector<Exchange> exchanges;
    int test_number = 0;  // tells a late answer for an earlier test's page from this test's
    // Declared after what its hooks reach, so the program goes first.
    std::unique_ptr<quorvanta::testing::RunningShell> shell;
};

class OpenerEngineTest : public ::testing::Test {
protected:
    // The program, with a page of links of the tests' own at /index.html of the local origin.
    static void SetUpTestSuite() {
        suite = new SuiteRun;
        quorvanta::testing::ShellSettings settings;
        settings.start = "index.html";
        settings.local_pages = [](std::string_view path) -> std::optional<std::string> {
            if (path != "/index.html") return std::nullopt;
            return links_page("local", "http://shell.localhost/next.html");
        };
        settings.hooks.window_setup = [](casement::WebViewSetup& setup) { record_exchanges(setup); };
        suite->shell = quorvanta::testing::RunningShell::start(std::move(settings));
    }
    static void TearDownTestSuite() {
        delete suite;
        suite = nullptr;
    }

    void SetUp() override {
        // No file manager may see test calls: point the session bus nowhere.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (standins.root() / "no-bus").string()).c_str(), 1);
        standins.install("xdg-open");
    }

    // Shows `address` (a local path or a URL) in a fresh document, with no exchange recorded before it.
    Window* open(const std::string& address) {
        if (!suite->shell) return nullptr;
        {
            std::lock_guard lock(suite->mutex);
            suite->exchanges.clear();
            ++suite->test_number;
        }
        if (!suite->shell->show(address)) return nullptr;
        return &suite->shell->window();
    }

    static void record_exchanges(casement::WebViewSetup& setup) {
        setup.schemes["ipc"] = [inner = setup.schemes["ipc"]](casement::WebView& webview, casement::SchemeRequest request,
                                                              casement::SchemeResponder responder) {
            if (request.method != "POST") return inner(webview, std::move(request), std::move(responder));
            std::size_t index;
            int test_number;
            {
                std::lock_guard lock(suite->mutex);
                index = suite->exchanges.size();
                test_number = suite->test_number;
                suite->exchanges.push_back({request.url, std::string(request.body.begin(), request.body.end()), ""});
            }
            auto shared = std::make_shared<casement::SchemeResponder>(std::move(responder));
            inner(webview, std::move(request),
                  casement::SchemeResponder([index, test_number, shared](casement::SchemeOutcome outcome) {
                      if (const auto* r = std::get_if<casement::SchemeResponse>(&outcome)) {
                          std::lock_guard lock(suite->mutex);
                          if (test_number == suite->test_number)
                              suite->exchanges[index].reply.assign(r->body.begin(), r->body.end());
                      }
                      shared->answer(std::move(outcome));
                  }));
        };
    }

    // The first load may be the engine's blank document; wait for ours.
    static ::testing::AssertionResult wait_for_page(Window& window, const std::string& url,
                                                    const std::string& also = "true") {
        if (!window.wait_for_load()) return ::testing::AssertionFailure() << "no load";
        auto ready = window.wait_until("location.href === " + json(url).dump() +
                                       " && document.readyState === 'complete' && " + also);
        if (ready) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "still at " << window.eval("location.href").value_or(nullptr).dump();
    }

    Window* open_local() { return open("index.html"); }

    // Waits until `count` calls have been answered; returns them all.
    std::vector<Exchange> answered(std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                std::size_t done = 0;
                for (const auto& e : exchanges) done += !e.reply.empty();
                if (done >= count) return exchanges;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::lock_guard lock(mutex);
        return exchanges;
    }

    std::size_t exchange_count() {
        std::lock_guard lock(mutex);
        return exchanges.size();
    }

    Calls wait_for_opened(std::size_t count) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (standins.calls().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return standins.calls();
    }

    static inline SuiteRun* suite = nullptr;
    opener_test::StandIns standins;
    std::mutex& mutex = suite->mutex;
    std::vector<Exchange>& exchanges = suite->exchanges;
};

TEST_F(OpenerEngineTest, BlankLinkOnLocalPageOpensInDefaultHandlerAndPageStays) {
    auto page = open_local();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->click("#external"));
    EXPECT_EQ(wait_for_opened(1), (Calls{{"xdg-open", "https://example.com/docs?q=1&r=2"}}));
    auto sent = answered(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].url, "http://ipc.localhost/plugin%3Aopener%7Copen_url");
    EXPECT_EQ(json::parse(sent[0].body), (json{{"url", "https://example.com/docs?q=1&r=2"}}));
    EXPECT_EQ(sent[0].reply, "null");
    EXPECT_EQ(page->eval("[location.href, window.pageMarker]").value(),
              (json{"http://shell.localhost/index.html", "still here"}));
}

// The shipped start page, served from the generated store: each logo opens its
// link in the default handler and the page stays.
TEST_F(OpenerEngineTest, StartPageLogosOpenTheirLinksAndThePageStays) {
    auto page = open("/");
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->wait_until("[...document.images].every(i => i.complete && i.naturalWidth > 0)"));
    ASSERT_TRUE(page->eval("document.getElementById('greet-input').value = 'kept'; true"));
    ASSERT_TRUE(page->click("img.framework"));
    // One at a time: two opens in flight may reach the desktop in either order.
    ASSERT_EQ(wait_for_opened(1).size(), 1u);
    ASSERT_TRUE(page->click("img.vanilla"));
    EXPECT_EQ(wait_for_opened(2), (Calls{{"xdg-open", "https://chromedevtools.github.io/devtools-protocol/"},
                                         {"xdg-open", "https://developer.mozilla.org/en-US/docs/Web/JavaScript"}}));
    EXPECT_EQ(page->eval("[location.href, document.getElementById('greet-input').value]").value(),
              (json{"http://shell.localhost/", "kept"}));
}

TEST_F(OpenerEngineTest, ClickInsideTheLinkAndModifiersCount) {
    auto page = open_local();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->click("#inner"));  // the composed path leads to the <a>
    ASSERT_EQ(wait_for_opened(1).size(), 1u);
    // A link without target is taken over when Ctrl or Shift is held.
    ASSERT_TRUE(page->click("#mail", MouseButton::left, casement::testing::ctrl));
    EXPECT_EQ(wait_for_opened(2), (Calls{{"xdg-open", "tel:+4912345"}, {"xdg-open", "mailto:someone@example.com"}}));
    // A middle click goes where a primary click on a new-context link goes, never to a browser tab.
    ASSERT_TRUE(page->click("#mail", MouseButton::middle));
    EXPECT_EQ(wait_for_opened(3).back(), (std::vector<std::string>{"xdg-open", "mailto:someone@example.com"}));
    EXPECT_EQ(page->eval("location.href").value(), "http://shell.localhost/index.html");
}

TEST_F(OpenerEngineTest, ClicksThatDoNotQualifyAreLeftAlone) {
    auto page = open_local();
    ASSERT_TRUE(page);
    // Runs after the interception listener: records whether it took the click,
    // then keeps the engine from acting on it (ftp, or an Alt-click download).
    ASSERT_TRUE(page->eval(R"(
        window.seen = [];
        addEventListener('click', (e) => { window.seen.push([e.target.id, e.defaultPrevented]); e.preventDefault(); });
        document.addEventListener('click', (e) => { if (window.preventEarly) e.preventDefault(); }, true);
        true)"));
    ASSERT_TRUE(page->click("#ftp"));
    ASSERT_TRUE(page->click("#external", MouseButton::left, casement::testing::alt));
    ASSERT_TRUE(page->click("#external", MouseButton::left, casement::testing::meta));
    ASSERT_TRUE(page->eval("window.preventEarly = true"));
    ASSERT_TRUE(page->click("#external"));
    ASSERT_TRUE(page->wait_until("window.seen.length === 4"));
    EXPECT_EQ(page->eval("window.seen").value(),
              json::parse(R"([["ftp", false], ["external", false], ["external", false], ["external", true]])"));
    EXPECT_EQ(exchange_count(), 0u);
    EXPECT_TRUE(standins.calls().empty());
}

TEST_F(OpenerEngineTest, OnHostedPageBlankLinkOpensNothingAndStays) {
    HttpServer server;
    server.serve_html("/", links_page("hosted", "/next"));
    server.serve_html("/next", "<!doctype html><title>next</title><p>next page");
    auto page = open(server.url("/"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->click("#external"));
    auto sent = answered(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].reply, "\"Command plugin:opener|open_url not allowed by ACL\"");
    EXPECT_TRUE(standins.calls().empty());
    EXPECT_EQ(page->eval("[location.pathname, window.pageMarker]").value(), (json{"/", "still here"}));

    // A middle click is a new-context click too: refused the same way, and
    // the page's own handler still sees it.
    ASSERT_TRUE(page->click("#external", MouseButton::middle));
    ASSERT_TRUE(page->wait_until("window.auxClicks === 1"));
    sent = answered(2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].reply, "\"Command plugin:opener|open_url not allowed by ACL\"");
    EXPECT_TRUE(standins.calls().empty());

    // A plain link navigates as usual.
    ASSERT_TRUE(page->click("#plain"));
    EXPECT_TRUE(page->wait_until("location.pathname === '/next' && document.readyState === 'complete'"));
    EXPECT_EQ(exchange_count(), 2u);
    EXPECT_TRUE(standins.calls().empty());
}

TEST_F(OpenerEngineTest, PageApiRefusalsCarryTheExactTexts) {
    auto page = open_local();
    ASSERT_TRUE(page);
    auto result = page->eval(R"((async () => {
        const o = __SHELL__.opener;
        const settle = (p) => p.then((v) => ({ok: v === undefined ? 'undefined' : v}), (e) => ({err: e}));
        return [
          await settle(o.openUrl('HTTPS://EXAMPLE.COM/')),
          await settle(o.openUrl('file:///etc/passwd')),
          await settle(o.openUrl('ftp://example.com/')),
          await settle(o.openUrl('https://example.com/', 'firefox')),
          await settle(o.openUrl('https://example.com/', 'inAppBrowser')),
          await settle(o.openPath('/tmp')),
          await settle(o.revealItemInDir('')),
          await settle(__SHELL__.core.callCommand('plugin:opener|open_url', {})),
        ];
    })())");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, (json{
                           {{"err", "Not allowed to open url HTTPS://EXAMPLE.COM/"}},
                           {{"err", "Not allowed to open url file:///etc/passwd"}},
                           {{"err", "Not allowed to open url ftp://example.com/"}},
                           {{"err", "Not allowed to open url https://example.com/ with firefox"}},
                           {{"err", "Not allowed to open url https://example.com/ with inAppBrowser"}},
                           {{"err", "Command plugin:opener|open_path not allowed by ACL"}},
                           {{"err", "cannot make an empty path absolute"}},
                           {{"err", "invalid args `url` for command `open_url`: command open_url missing required key url"}},
                       }));
    EXPECT_TRUE(standins.calls().empty());
}

TEST_F(OpenerEngineTest, PageApiPayloadsAndResults) {
    auto page = open_local();
    ASSERT_TRUE(page);
    const std::string folder = standins.root().string();
    auto result = page->eval(R"((async () => {
        const o = __SHELL__.opener;
        const d = Object.getOwnPropertyDescriptor(__SHELL__, 'opener');
        return [
          d.writable, d.configurable, Object.isFrozen(o),
          await o.openUrl('https://example.com/a'),
          await o.revealItemInDir()" + json(folder).dump() + R"(),
          await o.revealItemInDir([]),
        ];
    })())");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, (json{false, false, true, nullptr, nullptr, nullptr}));
    auto sent = answered(3);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(json::parse(sent[0].body), (json{{"url", "https://example.com/a"}}));  // no `with` key
    EXPECT_EQ(json::parse(sent[1].body), (json{{"paths", {folder}}}));
    EXPECT_EQ(json::parse(sent[2].body), (json{{"paths", json::array()}}));
    // No file manager on this bus: the item's folder is opened instead.
    EXPECT_EQ(wait_for_opened(2), (Calls{{"xdg-open", "https://example.com/a"},
                                         {"xdg-open", standins.root().parent_path().string()}}));
}

TEST_F(OpenerEngineTest, SectionIsAddedOnlyWithThePageApi) {
    // Without the bridge's global page API, the opener script adds nothing. The
    // program always carries both, so the script runs alone in a child document,
    // which the bridge's scripts do not reach.
    auto page = open_local();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->eval(R"((() => {
        const frame = document.createElement('iframe');
        document.body.append(frame);
        const child = frame.contentWindow;
        if (child.__SHELL_INTERNALS__) return 'the child has the bridge';
        child.eval()" + json(std::string(quorvanta::testing::opener_global_api_js)).dump() + R"();
        return typeof child.__SHELL__;
    })())")
                  .value(),
              "undefined");
}

}  // namespace
}  // namespace quorvanta
