#pragma once
// Polls until the condition holds, up to a minute: programs start under Wine
// on a busy machine, and Wine starts its helpers as processes of their own,
// so no fixed pause would be right.
#include <chrono>
#include <thread>

namespace quorvanta::testing {

template <typename Find>
auto wait_for(Find find) -> decltype(find()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto found = find()) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

}  // namespace quorvanta::testing
