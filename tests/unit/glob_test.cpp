#include "support/glob.hpp"

#include <gtest/gtest.h>

using quorvanta::support::glob_match;

struct GlobCase {
    const char* name;
    const char* pattern;
    const char* text;
    bool matches;
};

class GlobTest : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobTest, MatchesWholeText) {
    const auto& c = GetParam();
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, GlobTest,
    testing::Values(GlobCase{"exact_text_matches", "main", "main", true},
                    GlobCase{"case_differs", "main", "Main", false},
                    GlobCase{"longer_text_misses", "main", "main2", false},
                    GlobCase{"star_matches_empty_text", "*", "", true},
                    GlobCase{"star_crosses_slashes", "https://*", "https://a/b/c?d", true},
                    GlobCase{"scheme_case_differs", "https://*", "HTTPS://a", false},
                    GlobCase{"stars_match_in_order", "a*b*c", "a/x/b/y/c", true},
                    GlobCase{"stars_out_of_order_miss", "a*b*c", "acb", false},
                    GlobCase{"question_mark_takes_one_character", "?ain", "main", true},
                    GlobCase{"question_mark_needs_a_character", "?ain", "ain", false},
                    GlobCase{"class_takes_a_member", "[mn]ain", "nain", true},
                    GlobCase{"negated_class_refuses_a_member", "[!m]ain", "main", false},
                    GlobCase{"range_takes_a_letter_inside", "[a-c]x", "bx", true},
                    GlobCase{"unclosed_bracket_is_literal", "[", "[", true},
                    GlobCase{"many_stars_fail_without_backtracking_forever", "*a*a*a*a*a*a*a*b",
                             "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
                    GlobCase{"mailto_prefix_matches", "mailto:*", "mailto:someone@example.com", true},
                    GlobCase{"other_scheme_misses", "mailto:*", "tel:1", false}),
    [](const auto& info) { return info.param.name; });
