#pragma once
// A stand-in for the program's local start page, with the bridge attached as
// the program attaches it, and a hand on the page's ipc requests.
#include "bridge/bridge.hpp"
#include "engine_harness.hpp"

#include <casement/http.hpp>

#include <atomic>
#include <functional>
#include <memory>

namespace quorvanta::bridge::testing {

struct IpcWatch {
    // Sees every ipc request before the bridge does (on the engine's thread).
    std::function<void(const casement::SchemeRequest&)> on_request;
    // The next N POSTs fail without an answer, as a blocked scheme would.
    std::atomic<int> fail_posts{0};
};

// Opens http://shell.localhost/index.html and waits until the page's bridge is
// there; null (after a test failure) when the page does not come up. `watch`
// must outlive the window.
std::unique_ptr<casement::testing::Window> open_local_stand_in(std::shared_ptr<const Bridge> bridge,
                                                               IpcWatch& watch);

}  // namespace quorvanta::bridge::testing
