#pragma once
// The one line the program writes on its own: a page call with a wrong token
// was dropped. A hostile page controls the value and how often it is sent, so
// the line names only a short, escaped prefix, and bursts are thinned out.
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::bridge {

class WrongTokenReport {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::size_t shown_characters = 64;
    static constexpr std::size_t lines_per_window = 5;
    static constexpr std::chrono::seconds window{10};

    explicit WrongTokenReport(Clock clock = &std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

    // The line to write for this received value, or nothing while lines are
    // being suppressed. Thread-safe.
    std::optional<std::string> line_for(std::string_view received);

private:
    Clock clock_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point window_start_{};
    std::size_t written_in_window_ = 0;
    std::size_t suppressed_ = 0;
};

}  // namespace quorvanta::bridge
