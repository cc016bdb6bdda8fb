/*
 * Turns a received wrong token into one log line and limits how many such lines appear. The
 * counters behind the mutex decide first whether a line is due; the text is then put together
 * outside the lock. Calls without a line are counted, and the next line that is written reports
 * them.
 */
#include "bridge/wrong_token_report.hpp"

#include "bridge/wire.hpp"

#include <fmt/format.h>

namespace quorvanta::bridge {

std::optional<std::string> WrongTokenReport::line_for(std::string_view received) {
    std::size_t suppressed = 0;
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_();
        // A window starts with its first line, not at fixed times. Of eight calls within ten
        // seconds five get a line and three are counted; the first call after the window reports
        // those three.
        if (written_in_window_ == 0 || now - window_start_ >= window) {
            window_start_ = now;
            written_in_window_ = 0;
        }
        if (written_in_window_ >= lines_per_window) {
            ++suppressed_;
            return std::nullopt;
        }
        ++written_in_window_;
        suppressed = std::exchange(suppressed_, 0);
    }
    // Written as JSON, so control characters stay escaped on one line.
    const bool cut = received.size() > shown_characters;
    std::string line = fmt::format("quorvanta: dropped a page call with a wrong call token: {}{} ({} characters)",
                                   dump_lossy(nlohmann::json(std::string(received.substr(0, shown_characters)))),
                                   cut ? "..." : "", received.size());
    if (suppressed > 0) line += fmt::format("; {} more such calls were dropped without a line", suppressed);
    return line + "\n";
}

}  // namespace quorvanta::bridge
