// What a page's badge report may become: a count, a mark or none, and
// nothing at all for anything a page could send besides.
#include "os/launcher_badge.hpp"

#include <gtest/gtest.h>

namespace casement::os {
namespace {

TEST(BadgeFromPage, OnlyAMarkOrACountIsABadge) {
    using Kind = Badge::Kind;
    const struct {
        const char* report;
        std::optional<Badge> expected;
    } cases[] = {
        {"mark", Badge{Kind::mark, 0}},
        {"3", Badge{Kind::count, 3}},
        {"0", Badge{}},
        {"9007199254740992", Badge{Kind::count, 9007199254740992u}},  // 2^53
        {"9007199254740993", std::nullopt},
        {"1e+300", std::nullopt},
        {"-1", std::nullopt},
        {"NaN", std::nullopt},
        {"3 ", std::nullopt},
        {"", std::nullopt},
        {"Mark", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(badge_from_page(c.report), c.expected) << c.report;
}

}  // namespace
}  // namespace casement::os
