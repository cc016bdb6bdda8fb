/*
 * Runs glob_match over a table of patterns and texts, which pins its rules: the whole text has to
 * match, case counts, and a star also crosses slashes.
 */
#include "support/glob.hpp"

#include <gtest/gtest.h>

using quorvanta::support::glob_match;

struct GlobCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class GlobTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, MatchesWholeText) {
    const auto& c = GetParam();
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

// A star may match nothing, while ? needs one character, so ?ain refuses ain. A lone [ stands for
// itself. The row with many stars has no match, and a matcher that retries each split would take
// exponential time on it.
INSTANTIATE_TEST_SUITE_P(
    Table, GlobTest,
    testing::Values(GlobCase{"main", "main", true}, GlobCase{"main", "Main", false},
                    GlobCase{"main", "main2", false}, GlobCase{"*", "", true},
                    GlobCase{"https://*", "https://a/b/c?d", true}, GlobCase{"https://*", "HTTPS://a", false},
                    GlobCase{"a*b*c", "a/x/b/y/c", true}, GlobCase{"a*b*c", "acb", false},
                    GlobCase{"?ain", "main", true}, GlobCase{"?ain", "ain", false},
                    GlobCase{"[mn]ain", "nain", true}, GlobCase{"[!m]ain", "main", false},
                    GlobCase{"[a-c]x", "bx", true}, GlobCase{"[", "[", true},
                    GlobCase{"*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
                    GlobCase{"mailto:*", "mailto:someone@example.com", true},
                    GlobCase{"mailto:*", "tel:1", false}));
