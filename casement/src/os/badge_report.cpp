/*
 * Reads a page's report as a badge: the word "mark" or a decimal count.
 */
#include "os/launcher_badge.hpp"

#include <charconv>

namespace casement::os {

std::optional<Badge> badge_from_page(std::string_view report) {
    if (report == "mark") return Badge{Badge::Kind::mark, 0};
    // Sixteen characters are enough for 2^53, the highest count accepted below.
    if (report.empty() || report.size() > 16) return std::nullopt;
    std::uint64_t count = 0;
    const auto [end, error] = std::from_chars(report.data(), report.data() + report.size(), count);
    // Trailing text is refused too: "12a" stops parsing before the end.
    if (error != std::errc() || end != report.data() + report.size()) return std::nullopt;
    if (count > (std::uint64_t{1} << 53)) return std::nullopt;
    if (count == 0) return Badge{};
    return Badge{Badge::Kind::count, count};
}

}  // namespace casement::os
