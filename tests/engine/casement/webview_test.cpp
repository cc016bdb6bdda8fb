// The web view primitives in real headless Chromium: document scripts per
// frame, private schemes, the host channel, evaluation and the viewport.
#include "engine_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace casement::testing {
namespace {

TEST(WebView, ViewportIsTheConfiguredClientSize) {
    HttpServer server;
    server.serve_html("/", "<!doctype html><title>size</title>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window) << window.error().message;
    ASSERT_TRUE((*window)->wait_for_load());
    EXPECT_EQ((*window)->eval("[innerWidth, innerHeight]").value(), Json::array({1280, 800}));
}

// A main page on one site with a subframe on another site, which Chromium
// puts in a process of its own; both report what the scripts left them.
TEST(WebView, ScriptsReachTheirFramesIncludingOutOfProcessOnes) {
    HttpServer server;
    auto report = R"(<script>__CASEMENT_HOST__.postMessage(JSON.stringify({
        all: window.allFrames ?? null, main: window.mainOnly ?? null, order: window.order ?? null }))</script>)";
    server.serve_html("/", std::string("<!doctype html><title>main</title>") + report +
                               "<iframe src=\"" + server.url("/frame", "localhost") + "\"></iframe>");
    server.serve_html("/frame", std::string("<!doctype html>") + report);

    auto setup = setup_for(server.url("/"));
    setup.init_scripts = {
        {"window.allFrames = 'yes'; window.order = ['first'];", ScriptFrames::all_frames},
        {"window.mainOnly = 'yes'; window.order.push('second');", ScriptFrames::main_frame_only},
    };
    auto window = Engine::shared().open(std::move(setup));
    ASSERT_TRUE(window) << window.error().message;

    std::map<bool, HostMessage> by_frame;
    for (int i = 0; i < 2; ++i) {
        auto message = (*window)->next_message();
        ASSERT_TRUE(message) << message.error().message;
        by_frame[message->main_frame] = *message;
    }
    ASSERT_EQ(by_frame.size(), 2u);
    // The subframe must really live in a process of its own, or this test proves little.
    auto targets = (*window)->devtools("Target.getTargets", Json::object(), true);
    ASSERT_TRUE(targets);
    auto infos = targets->value("targetInfos", Json::array());
    EXPECT_TRUE(std::ranges::any_of(infos, [](const Json& t) { return t.value("type", "") == "iframe"; }));
    EXPECT_EQ(Json::parse(by_frame[true].body),
              (Json{{"all", "yes"}, {"main", "yes"}, {"order", {"first", "second"}}}));
    EXPECT_EQ(by_frame[true].page_url, server.url("/"));
    EXPECT_EQ(Json::parse(by_frame[false].body), (Json{{"all", "yes"}, {"main", nullptr}, {"order", {"first"}}}));
    EXPECT_EQ(by_frame[false].page_url, server.url("/frame", "localhost"));
}

TEST(WebView, HostChannelIsFrozenAndHidesTheBinding) {
    HttpServer server;
    server.serve_html("/", "<!doctype html>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->wait_for_load());
    auto state = (*window)->eval(R"((() => {
        const before = __CASEMENT_HOST__;
        try { __CASEMENT_HOST__ = null; } catch (e) {}
        try { __CASEMENT_HOST__.postMessage = null; } catch (e) {}
        return [Object.isFrozen(__CASEMENT_HOST__), __CASEMENT_HOST__ === before,
                typeof __CASEMENT_HOST__.postMessage, typeof window.__casementHostBinding];
    })())");
    EXPECT_EQ(state.value(), Json::array({true, true, "function", "undefined"}));

    ASSERT_TRUE((*window)->eval("history.pushState({}, '', '/moved?x=1'); __CASEMENT_HOST__.postMessage('hello'); 0"));
    auto message = (*window)->next_message();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->body, "hello");
    EXPECT_EQ(message->page_url, server.url("/moved?x=1"));
    EXPECT_TRUE(message->main_frame);
}

// Each private-scheme case: what the page fetches and what it must see.
struct SchemeCase {
    std::string name;
    std::string fetch;     // page expression resolving to the value checked
    Json expected;
};

class PrivateScheme : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(PrivateScheme, AnswersThePage) {
    HttpServer server;
    server.serve_html("/", "<!doctype html>");
    auto setup = setup_for(server.url("/"));
    setup.schemes["echo"] = [](SchemeRequest request, SchemeResponder responder) {
        SchemeResponse response;
        response.headers = {{"Access-Control-Allow-Origin", "*"},
                            {"Access-Control-Allow-Headers", "*"},
                            {"Access-Control-Allow-Methods", "*"},
                            {"Access-Control-Expose-Headers", "X-Method, X-Url, X-Probe"},
                            {"X-Method", request.method},
                            {"X-Url", request.url},
                            {"X-Probe", std::string(request.headers.get("X-Probe").value_or("none"))},
                            {"Content-Type", "application/octet-stream"}};
        response.body = request.body;
        if (request.url.ends_with("/missing")) response.status = 404;
        if (request.url.ends_with("/dropped")) return responder.drop();
        if (request.url.ends_with("/later")) {
            // Answered from another thread, after the handler has returned.
            std::thread([responder = std::move(responder), response]() mutable {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                response.body = {'l', 'a', 't', 'e', 'r'};
                responder.respond(std::move(response));
            }).detach();
            return;
        }
        responder.respond(std::move(response));
    };
    auto window = Engine::shared().open(std::move(setup));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->wait_for_load());
    auto result = (*window)->eval(GetParam().fetch);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, GetParam().expected);
}

const std::string read_reply = R"(.then(async (r) => [r.status, r.headers.get('X-Method'), r.headers.get('X-Url'),
    r.headers.get('X-Probe'), Array.from(new Uint8Array(await r.arrayBuffer()))]))";

INSTANTIATE_TEST_SUITE_P(
    Cases, PrivateScheme,
    ::testing::Values(
        SchemeCase{"BinaryBodyKeepsEveryByte",
                   "fetch('http://echo.localhost/bytes?q=1', {method: 'POST', body: new Uint8Array([0, 1, 127, 128, 254, 255, 0])})" +
                       read_reply,
                   {200, "POST", "http://echo.localhost/bytes?q=1", "none", {0, 1, 127, 128, 254, 255, 0}}},
        SchemeCase{"PreflightReachesTheHandler",
                   "fetch('http://echo.localhost/p', {method: 'PUT', headers: {'X-Probe': 'yes'}, body: 'ab'})" + read_reply,
                   {200, "PUT", "http://echo.localhost/p", "yes", {97, 98}}},
        SchemeCase{"HttpsFormIsServedToo", "fetch('https://echo.localhost/s')" + read_reply,
                   {200, "GET", "https://echo.localhost/s", "none", Json::array()}},
        SchemeCase{"StatusAndHeadersPassThrough", "fetch('http://echo.localhost/missing')" + read_reply,
                   {404, "GET", "http://echo.localhost/missing", "none", Json::array()}},
        SchemeCase{"AnswerFromAnotherThreadLater", "fetch('http://echo.localhost/later')" + read_reply,
                   {200, "GET", "http://echo.localhost/later", "none", {108, 97, 116, 101, 114}}},
        SchemeCase{"DroppedRequestFailsWithoutAResponse",
                   "fetch('http://echo.localhost/dropped').then(() => 'answered', (e) => e.name)", "TypeError"}),
    [](const auto& info) { return info.param.name; });

TEST(WebView, PreflightIsSeenByTheHandlerAsOptions) {
    HttpServer server;
    server.serve_html("/", "<!doctype html>");
    auto methods = std::make_shared<std::vector<std::string>>();
    auto setup = setup_for(server.url("/"));
    setup.schemes["ipc"] = [methods](SchemeRequest request, SchemeResponder responder) {
        methods->push_back(request.method);
        responder.respond({200, {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Headers", "*"}}, {}});
    };
    auto window = Engine::shared().open(std::move(setup));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->wait_for_load());
    ASSERT_TRUE((*window)->eval("fetch('http://ipc.localhost/cmd', {method: 'POST', headers: {'X-Custom': '1'}}).then(r => r.status)"));
    auto seen = (*window)->eval("0");  // the handler runs on the loop; this orders after it
    EXPECT_EQ(*methods, (std::vector<std::string>{"OPTIONS", "POST"}));
}

TEST(WebView, EvaluatesFromAnyThreadAndNavigates) {
    HttpServer server;
    server.serve_html("/", "<!doctype html><title>one</title>");
    server.serve_html("/two", "<!doctype html><title>two</title>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->wait_for_load());

    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            if ((*window)->eval(std::to_string(i) + " + 1") == Json(i + 1)) ++answered;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered, 4);

    (*window)->view().navigate(server.url("/two"));
    EXPECT_TRUE((*window)->wait_until("document.title === 'two' && document.readyState === 'complete'"));
    EXPECT_EQ((*window)->view().label(), "main");
    EXPECT_EQ((*window)->view().window_label(), "main");
}

TEST(WebView, ClosedViewIsNotAliveAndRefusesScripts) {
    HttpServer server;
    server.serve_html("/", "<!doctype html>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->wait_for_load());
    ASSERT_TRUE((*window)->close());
    EXPECT_FALSE((*window)->view().alive());
    EXPECT_FALSE((*window)->eval("1"));
}

}  // namespace
}  // namespace casement::testing
