/*
 * Opens a small page at the local origin with the bridge attached and its ipc requests under the
 * test's control. The order matters: attach_bridge works on the window setup first, then the
 * setup's ipc handler is wrapped so a watch can see or drop requests. Once the window is open, its
 * view is bound to the bridge's slot, and the function waits for the page's bridge to appear.
 */
#include "local_stand_in.hpp"

#include "bridge/attach.hpp"
#include "page_api_scripts.hpp"

#include <gtest/gtest.h>

namespace quorvanta::bridge::testing {

using casement::testing::Engine;
using casement::testing::Window;

std::unique_ptr<Window> open_local_stand_in(std::shared_ptr<const Bridge> bridge, IpcWatch& watch) {
    auto setup = casement::testing::setup_for("http://shell.localhost/index.html");
    setup.schemes["shell"] = [](casement::SchemeRequest, casement::SchemeResponder responder) {
        const std::string html = "<!doctype html><title>local</title><p>local page</p>";
        responder.respond({200, {{"Content-Type", "text/html"}}, {html.begin(), html.end()}});
    };
    BridgeAttachOptions options{"main", false, false, {std::string(quorvanta::testing::bridge_global_api_js)},
                                &Engine::shared().app().loop()};
    auto slot = attach_bridge(setup, std::move(bridge), options);
    // `inner` must be read after attach_bridge so that it is the bridge's handler. `watch` is
    // captured by reference.
    setup.schemes["ipc"] = [&watch, inner = setup.schemes["ipc"]](casement::SchemeRequest request,
                                                                  casement::SchemeResponder responder) {
        if (watch.on_request) watch.on_request(request);
        // Requests with other methods pass through without using up the count.
        if (request.method == "POST" && watch.fail_posts > 0) {
            --watch.fail_posts;
            responder.drop();
            return;
        }
        inner(std::move(request), std::move(responder));
    };
    auto window = Engine::shared().open(std::move(setup));
    EXPECT_TRUE(window) << window.error().message;
    if (!window) return nullptr;
    slot->bind((*window)->view().shared());
    // The first load may be of the engine's blank document; wait for this page and its bridge.
    auto ready = (*window)->wait_until(
        "location.host === 'shell.localhost' && document.readyState === 'complete' && !!window.__SHELL__");
    EXPECT_TRUE(ready) << ready.error().message << "\n"
                       << (*window)->eval("[location.href, document.readyState, typeof __CASEMENT_HOST__]")
                              .value_or(nullptr)
                              .dump();
    if (!ready) return nullptr;
    return std::move(*window);
}

}  // namespace quorvanta::bridge::testing
