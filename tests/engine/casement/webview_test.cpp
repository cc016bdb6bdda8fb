// The web view primitives in real headless Chromium: document scripts per
// frame, private schemes, the host channel, evaluation and the viewport.
#include "engine_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace casement::testing {
namespace {

TEST(WebView, ViewportIsTheConfiguredClientSize) {
    HttpServer server;
    server.serve_html("/", "<!doctype html><title>size</title>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window) << window.error().message;
    // The size is read only after the load, so the answer comes from the served page and not from
    // whatever the window showed before it.
    ASSERT_TRUE((*window)->wait_for_load());
    EXPECT_EQ((*window)->eval("[innerWidth, innerHeight]").value(), Json::array({1280, 800}));
}

// A main page on one site with a subframe on another site, which Chromium
// puts in a process of its own. Both report what the scripts left them; the
// subframe through its parent, since only the top document reaches the host.
TEST(WebView, ScriptsReachTheirFramesIncludingOutOfProcessOnes) {
    HttpServer server;
    auto report = R"(JSON.stringify({ all: window.allFrames ?? null, main: window.mainOnly ?? null,
                                      order: window.order ?? null }))";
    // The listener is registered before the iframe is parsed, so the subframe's post to its parent
    // cannot be missed. The leading word, "main" or "frame", later tells the two reports apart.
    server.serve_html("/", std::string("<!doctype html><title>main</title><script>"
                                       "addEventListener('message', (e) => __CASEMENT_HOST__.postMessage('frame ' + e.data));"
                                       "__CASEMENT_HOST__.postMessage('main ' + ") + report + ");</script>" +
                               "<iframe src=\"" + server.url("/frame", "localhost") + "\"></iframe>");
    // The direct post sits in a try block so that a missing or throwing channel does not stop the
    // report to the parent. The target is '*' because the parent has a different origin.
    server.serve_html("/frame", std::string("<!doctype html><script>"
                                            "try { __CASEMENT_HOST__.postMessage('direct from the subframe'); } catch (e) {}"
                                            "parent.postMessage(") + report + ", '*');</script>");

    auto setup = setup_for(server.url("/"));
    // The second script pushes onto the array the first one creates, so it works only if they run
    // in the order given. In the subframe the first runs alone, which leaves order as ["first"].
    setup.init_scripts = {
        {"window.allFrames = 'yes'; window.order = ['first'];", ScriptFrames::all_frames},
        {"window.mainOnly = 'yes'; window.order.push('second');", ScriptFrames::main_frame_only},
    };
    auto window = Engine::shared().open(std::move(setup));
    ASSERT_TRUE(window) << window.error().message;

    std::map<std::string, HostMessage> by_frame;
    for (int i = 0; i < 2; ++i) {
        auto message = (*window)->next_message();
        ASSERT_TRUE(message) << message.error().message;
        const auto space = message->body.find(' ');
        // Keyed by the word before the first space, so the checks below do not depend on which
        // report arrives first.
        by_frame[message->body.substr(0, space)] = *message;
    }
    ASSERT_EQ(by_frame.size(), 2u) << "the subframe's own post must not arrive";
    // The subframe must really live in a process of its own, or this test proves little.
    auto targets = (*window)->devtools("Target.getTargets", Json::object(), true);
    ASSERT_TRUE(targets);
    auto infos = targets->value("targetInfos", Json::array());
    // Chromium lists a frame as a target of type "iframe" only when it runs outside its parent's
    // process.
    EXPECT_TRUE(std::ranges::any_of(infos, [](const Json& t) { return t.value("type", "") == "iframe"; }));
    // Drops the leading word and its space, for "main" 5 characters, and parses the rest as JSON.
    const auto body = [&](const std::string& frame) { return Json::parse(by_frame[frame].body.substr(frame.size() + 1)); };
    EXPECT_EQ(body("main"), (Json{{"all", "yes"}, {"main", "yes"}, {"order", {"first", "second"}}}));
    EXPECT_EQ(body("frame"), (Json{{"all", "yes"}, {"main", nullptr}, {"order", {"first"}}}));
    // Both arrived from the top document, named by the origin the engine gave it.
    for (const auto& [frame, message] : by_frame) {
        // The subframe's report also carries the top page's address and origin, because the
        // listener in the top document is what posted it to the host.
        EXPECT_EQ(message.page_url, server.url("/")) << frame;
        EXPECT_EQ(message.sender.origin, server.url("")) << frame;
        EXPECT_FALSE(message.sender.document.empty()) << frame;
    }
    for (const auto& message : (*window)->messages()) EXPECT_NE(message.body, "direct from the subframe");
}

TEST(WebView, HostChannelIsFrozenAndHidesTheBinding) {
    HttpServer server;
    server.serve_html("/", "<!doctype html>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->wait_for_load());
    // A write to a frozen object is ignored in sloppy mode and throws in strict mode; the try
    // blocks accept either. The proof is in the returned values: the same object as before, still
    // with a callable postMessage, and no visible binding.
    auto state = (*window)->eval(R"((() => {
        const before = __CASEMENT_HOST__;
        try { __CASEMENT_HOST__ = null; } catch (e) {}
        try { __CASEMENT_HOST__.postMessage = null; } catch (e) {}
        return [Object.isFrozen(__CASEMENT_HOST__), __CASEMENT_HOST__ === before,
                typeof __CASEMENT_HOST__.postMessage, typeof window.__casementHostBinding];
    })())");
    EXPECT_EQ(state.value(), Json::array({true, true, "function", "undefined"}));

    // pushState changes the address without loading a document. The message must therefore carry
    // the address at the time of posting, while the origin stays the same. The closing 0 gives the
    // evaluation a plain value to return.
    ASSERT_TRUE((*window)->eval("history.pushState({}, '', '/moved?x=1'); __CASEMENT_HOST__.postMessage('hello'); 0"));
    auto message = (*window)->next_message();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->body, "hello");
    EXPECT_EQ(message->page_url, server.url("/moved?x=1"));
    EXPECT_EQ(message->sender.origin, server.url(""));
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
    // The page reaches this handler at echo.localhost over http or https. It sends back what it
    // received: the body as the body, and the method, URL and probe header as response headers
    // that the page can read.
    setup.schemes["echo"] = [](WebView&, SchemeRequest request, SchemeResponder responder) {
        SchemeResponse response;
        // The page has another origin than echo.localhost, so the browser applies CORS. Without
        // the Allow headers the fetches would be rejected, and without Expose-Headers the script
        // would read null for the three X- headers. Allow-Methods is needed for the PUT case.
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
        // Gives up the request without an answer, which the page sees as a rejected fetch with a
        // TypeError.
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
    // The expression is a promise, and eval gives back the value it resolves to, not the promise.
    auto result = (*window)->eval(GetParam().fetch);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, GetParam().expected);
}

// Appended to a fetch expression to turn its reply into a JSON array: status, method, URL, probe,
// bytes. The body becomes a list of numbers so that binary data can be compared exactly.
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
    // Shared between the test and the handler, so the list lives as long as either of them holds
    // it.
    auto methods = std::make_shared<std::vector<std::string>>();
    auto setup = setup_for(server.url("/"));
    setup.schemes["ipc"] = [methods](WebView&, SchemeRequest request, SchemeResponder responder) {
        methods->push_back(request.method);
        // No Allow-Methods here: POST is permitted by CORS without being listed, and only the
        // X-Custom header needs approval.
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
    // The title is part of the condition because the old document is already complete, and
    // readyState alone could be satisfied before the navigation takes effect.
    EXPECT_TRUE((*window)->wait_until("document.title === 'two' && document.readyState === 'complete'"));
    EXPECT_EQ((*window)->view().label(), "main");
    EXPECT_EQ((*window)->view().window_label(), "main");
}

// What evaluate_for does with a reply, after the sender's document moved on.
Result<std::string> reply_to(Window& window, const MessageSender& sender, const std::string& script) {
    // The callback shares ownership of the promise, so an answer that comes after the timeout
    // still has a valid object to write to.
    auto result = std::make_shared<std::promise<Result<std::string>>>();
    auto future = result->get_future();
    window.view().evaluate_for(sender, script, [result](Result<std::string> r) { result->set_value(std::move(r)); });
    // A callback that is never called becomes a failed result here instead of a test that hangs.
    // The wait blocks the calling thread, so the answer has to be delivered by another one.
    if (future.wait_for(default_timeout) != std::future_status::ready) return fail("no answer");
    return future.get();
}

TEST(WebView, RepliesReachOnlyTheSenderOrALaterDocumentOfItsOrigin) {
    HttpServer server;
    server.serve_html("/", "<!doctype html><title>first</title><script>__CASEMENT_HOST__.postMessage('hi')</script>");
    server.serve_html("/same", "<!doctype html><title>same</title>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window);
    // The sender taken from this message identifies the first document. It is reused unchanged
    // after each navigation below.
    auto message = (*window)->next_message();
    ASSERT_TRUE(message);
    ASSERT_TRUE((*window)->wait_for_load());

    // The result is JSON text, so a string arrives with its quotes.
    EXPECT_EQ(reply_to(**window, message->sender, "document.title").value_or("failed"), "\"first\"");

    (*window)->view().navigate(server.url("/same"));
    ASSERT_TRUE((*window)->wait_until("document.title === 'same' && document.readyState === 'complete'"));
    // The sender's document is gone, but the new one has the same origin, so the script runs there
    // and reads the new title.
    EXPECT_EQ(reply_to(**window, message->sender, "document.title").value_or("failed"), "\"same\"");

    // Another origin never runs what was meant for the sender.
    (*window)->view().navigate(server.url("/same", "localhost"));
    ASSERT_TRUE((*window)->wait_until("location.hostname === 'localhost' && document.readyState === 'complete'"));
    EXPECT_FALSE(reply_to(**window, message->sender, "window.leaked = true"));
    // A failed reply alone does not show that the script stayed out, so the page itself is asked
    // whether the variable exists.
    EXPECT_EQ((*window)->eval("window.leaked === undefined").value_or(false), true);
}

// Replies made in one turn of the loop run in one evaluation in the engine:
// each still runs on its own, so one that throws or does not compile leaves
// the others running, in order, and in the sender's document only.
TEST(WebView, RepliesMadeTogetherAllRunInOrderWhateverOneOfThemDoes) {
    HttpServer server;
    // The log is created before the post, so the array exists by the time the replies push to it.
    server.serve_html("/", "<!doctype html><title>burst</title><script>window.log = [];"
                           "__CASEMENT_HOST__.postMessage('compiles')</script>");
    auto setup = setup_for(server.url("/"));
    setup.on_message = [](WebView& view, HostMessage message) {
        // Expected to log 1 to 5. The thrown error must not keep 2 from being logged, and the
        // rejected promise comes after 5 is already in. Both scripts that declare "twice" must
        // work, so each needs a scope of its own; in a shared one the second let would be a syntax
        // error.
        std::vector<std::string> scripts{"log.push(1)", "throw new Error('thrown')", "log.push(2)",
                                         "let twice = 3; log.push(twice)", "let twice = 4; log.push(twice)",
                                         "log.push(5); Promise.reject(new Error('rejected'))"};
        // The middle script does not compile. If the scripts were simply joined into one source,
        // its syntax error would also stop 6 and 7.
        if (message.body == "broken") scripts = {"log.push(6)", "log.push(((", "let twice = 7; log.push(twice)"};
        // All replies are made within a single call of the handler, which puts them in the same
        // turn of the loop.
        for (auto& script : scripts) view.evaluate_for(message.sender, std::move(script));
    };
    auto window = Engine::shared().open(std::move(setup));
    ASSERT_TRUE(window) << window.error().message;
    // The expression yields false until five entries are there and then the log itself, which
    // wait_until hands back. A timeout turns into null and fails the comparison.
    EXPECT_EQ((*window)->wait_until("log.length >= 5 && log").value_or(nullptr), Json::parse("[1,2,3,4,5]"));

    ASSERT_TRUE((*window)->eval("__CASEMENT_HOST__.postMessage('broken')"));
    EXPECT_EQ((*window)->wait_until("log.length >= 7 && log").value_or(nullptr), Json::parse("[1,2,3,4,5,6,7]"));
}

// A page chooses how much it sends; beyond the bound nothing reaches the
// handler and the page gets a clear status, whether the engine's message for
// the request was still readable (9 MiB) or not (40 MiB).
TEST(WebView, OversizedRequestBodiesAreRefusedBeforeTheHandler) {
    HttpServer server;
    server.serve_html("/", "<!doctype html>");
    auto setup = setup_for(server.url("/"));
    auto seen = std::make_shared<std::atomic<int>>(0);
    setup.schemes["big"] = [seen](WebView&, SchemeRequest request, SchemeResponder responder) {
        // Counts only POST, so a preflight, should the browser send one, is not mistaken for a
        // delivered body.
        if (request.method == "POST") ++*seen;
        responder.respond({200, {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Headers", "*"}}, {}});
    };
    auto window = Engine::shared().open(std::move(setup));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->wait_for_load());
    auto status = [&](std::size_t mib) {
        // The page builds the body itself, so only a short script is sent for it. A rejected fetch
        // becomes the error's text, which can equal no status number. Reading 413 from another
        // origin also requires the refusal to carry CORS headers; without them the fetch would be
        // rejected.
        return (*window)->eval("fetch('http://big.localhost/', {method: 'POST', body: 'a'.repeat(" +
                               std::to_string(mib) + " * 1048576)}).then((r) => r.status, (e) => String(e))");
    };
    EXPECT_EQ(status(9).value_or(nullptr), Json(413));
    EXPECT_EQ(status(40).value_or(nullptr), Json(413));
    EXPECT_EQ(*seen, 0);
    // A body within the bound must still pass after the two refusals. It also shows that the
    // counter works, so the 0 above means the handler was not called for them.
    EXPECT_EQ(status(1).value_or(nullptr), Json(200));
    EXPECT_EQ(*seen, 1);
}

TEST(WebView, ClosedViewIsNotAliveAndRefusesScripts) {
    HttpServer server;
    server.serve_html("/", "<!doctype html>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->wait_for_load());
    ASSERT_TRUE((*window)->close());
    // The window object stays usable after close: its view can still be asked and reports that it
    // is not alive, and a script gets an error as its result.
    EXPECT_FALSE((*window)->view().alive());
    EXPECT_FALSE((*window)->eval("1"));
}

}  // namespace
}  // namespace casement::testing
