// Every kind of worker a hosted page can start must run under the web view:
// the view's automatic attachment pauses new targets until they are resumed,
// so a target left paused never runs (a service worker then never installs).
#include "engine_harness.hpp"

#include <gtest/gtest.h>

namespace casement::testing {
namespace {

constexpr const char* javascript = "text/javascript";

// The hosted page and the worker scripts it starts.
void serve_workers(HttpServer& server) {
    server.serve_html("/", "<!doctype html><title>workers</title>");
    server.serve("/sw.js", {200, javascript, R"(
        self.addEventListener('install', () => self.skipWaiting());
        self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));
        self.addEventListener('fetch', (e) => {
          if (new URL(e.request.url).pathname === '/from-worker')
            e.respondWith(new Response('answered by the service worker'));
        });)", {}});
    server.serve("/echo.js", {200, javascript, "onmessage = (e) => postMessage('echo ' + e.data);", {}});
    // A worker that starts a worker of its own and relays its answer.
    server.serve("/nested.js", {200, javascript, R"(
        onmessage = (e) => {
          const inner = new Worker('/echo.js');
          inner.onmessage = (r) => postMessage('outer ' + r.data);
          inner.postMessage(e.data);
        };)", {}});
    server.serve("/shared.js", {200, javascript,
                                "onconnect = (e) => { const port = e.ports[0];"
                                " port.onmessage = (m) => port.postMessage('shared ' + m.data); };", {}});
}

struct WorkerCase {
    std::string name;
    std::string script;  // page expression resolving to the value checked
    Json expected;
};

void PrintTo(const WorkerCase& c, std::ostream* out) { *out << c.name; }

class Workers : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(Workers, RunAndAnswerThePage) {
    HttpServer server;
    serve_workers(server);
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window) << window.error().message;
    ASSERT_TRUE((*window)->wait_for_load());
    auto result = (*window)->eval(GetParam().script);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Workers,
    ::testing::Values(
        WorkerCase{"Dedicated",
                   "new Promise((resolve) => { const w = new Worker('/echo.js');"
                   " w.onmessage = (e) => resolve(e.data); w.postMessage('ping'); })",
                   "echo ping"},
        WorkerCase{"NestedDedicated",
                   "new Promise((resolve) => { const w = new Worker('/nested.js');"
                   " w.onmessage = (e) => resolve(e.data); w.postMessage('ping'); })",
                   "outer echo ping"},
        WorkerCase{"Shared",
                   "new Promise((resolve) => { const w = new SharedWorker('/shared.js');"
                   " w.port.onmessage = (e) => resolve(e.data); w.port.postMessage('ping'); })",
                   "shared ping"},
        WorkerCase{"ModuleDedicated",
                   "new Promise((resolve) => { const w = new Worker('/echo.js', {type: 'module'});"
                   " w.onmessage = (e) => resolve(e.data); w.postMessage('ping'); })",
                   "echo ping"}),
    [](const auto& info) { return info.param.name; });

// Registered, activated, in control of the reloaded page and answering its fetches.
TEST(ServiceWorker, ActivatesAndControlsThePageAfterReload) {
    HttpServer server;
    serve_workers(server);
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window) << window.error().message;
    ASSERT_TRUE((*window)->wait_for_load());

    auto registered = (*window)->eval(R"((async () => {
        const registration = await navigator.serviceWorker.register('/sw.js');
        const worker = (await navigator.serviceWorker.ready).active;
        // ready settles while the worker may still be activating.
        while (worker.state !== 'activated')
            await new Promise((changed) => worker.addEventListener('statechange', changed, {once: true}));
        return [registration.scope, worker.state];
    })())");
    ASSERT_TRUE(registered) << registered.error().message;
    EXPECT_EQ(*registered, Json::array({server.url("/"), "activated"}));

    // From a task, so that the evaluation answers before its document goes.
    ASSERT_TRUE((*window)->eval("window.__before_reload = true; setTimeout(() => location.reload(), 0), 0"));
    auto controlled = (*window)->wait_until(
        "!window.__before_reload && document.readyState === 'complete' && navigator.serviceWorker.controller &&"
        " fetch('/from-worker').then((r) => r.text()).then((text) => ["
        "  navigator.serviceWorker.controller.scriptURL, text])");
    ASSERT_TRUE(controlled) << controlled.error().message;
    EXPECT_EQ(*controlled, Json::array({server.url("/sw.js"), "answered by the service worker"}));
}

}  // namespace
}  // namespace casement::testing
