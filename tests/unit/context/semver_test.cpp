#include "context/semver.hpp"

#include <gtest/gtest.h>

#include <optional>

using quorvanta::context::SemVer;

struct SemVerCase {
    const char* name;
    const char* text;
    std::optional<SemVer> expected;  // absent: the text must be rejected
};

class SemVerParse : public testing::TestWithParam<SemVerCase> {};

TEST_P(SemVerParse, AcceptsOnlyStrictVersions) {
    const auto& c = GetParam();
    const auto parsed = SemVer::parse(c.text);
    if (!c.expected) {
        // The message is evaluated only when the check fails, and then parsed does hold a value,
        // so the dereference is valid.
        EXPECT_FALSE(parsed.has_value()) << c.text << " parsed as " << parsed->to_string();
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, *c.expected);
    // The round trip must be exact, so the build text 001 has to be kept as text; stored as a
    // number it would print as 1.
    EXPECT_EQ(parsed->to_string(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SemVerParse,
    testing::Values(
        SemVerCase{"zero_major", "0.1.0", SemVer{0, 1, 0, "", ""}},
        SemVerCase{"plain", "1.2.3", SemVer{1, 2, 3, "", ""}},
        SemVerCase{"several_digits", "10.20.30", SemVer{10, 20, 30, "", ""}},
        SemVerCase{"largest_number", "18446744073709551615.0.0", SemVer{18446744073709551615ull, 0, 0, "", ""}},
        SemVerCase{"prerelease", "1.0.0-alpha", SemVer{1, 0, 0, "alpha", ""}},
        SemVerCase{"prerelease_with_number", "1.0.0-alpha.1", SemVer{1, 0, 0, "alpha.1", ""}},
        SemVerCase{"numeric_prerelease", "1.0.0-0.3.7", SemVer{1, 0, 0, "0.3.7", ""}},
        SemVerCase{"prerelease_with_hyphens", "1.0.0-x-y-z.--", SemVer{1, 0, 0, "x-y-z.--", ""}},
        SemVerCase{"alphanumeric_may_lead_with_zero", "1.0.0-0A.is.legal", SemVer{1, 0, 0, "0A.is.legal", ""}},
        SemVerCase{"build_metadata", "1.0.0+20130313144700", SemVer{1, 0, 0, "", "20130313144700"}},
        SemVerCase{"prerelease_and_build_metadata", "1.0.0-beta+exp.sha.5114f85",
                   SemVer{1, 0, 0, "beta", "exp.sha.5114f85"}},
        SemVerCase{"build_metadata_with_hyphens", "1.0.0+0.build.1-rc.10000aaa-kk-0.1",
                   SemVer{1, 0, 0, "", "0.build.1-rc.10000aaa-kk-0.1"}},
        SemVerCase{"build_metadata_may_lead_with_zero", "1.0.0+001", SemVer{1, 0, 0, "", "001"}},
        SemVerCase{"release_candidate_with_build", "1.0.0-rc.1+build.1", SemVer{1, 0, 0, "rc.1", "build.1"}},
        SemVerCase{"empty_refused", "", std::nullopt},
        SemVerCase{"major_only_refused", "1", std::nullopt},
        SemVerCase{"no_patch_refused", "1.2", std::nullopt},
        SemVerCase{"four_numbers_refused", "1.2.3.4", std::nullopt},
        SemVerCase{"leading_zero_major_refused", "01.1.1", std::nullopt},
        SemVerCase{"leading_zero_minor_refused", "1.01.1", std::nullopt},
        SemVerCase{"leading_zero_patch_refused", "1.1.01", std::nullopt},
        SemVerCase{"leading_zero_prerelease_refused", "1.2.3-01", std::nullopt},
        SemVerCase{"leading_zero_prerelease_part_refused", "1.2.3-0123.1", std::nullopt},
        SemVerCase{"empty_prerelease_refused", "1.2.3-", std::nullopt},
        SemVerCase{"empty_build_metadata_refused", "1.2.3+", std::nullopt},
        SemVerCase{"empty_prerelease_part_refused", "1.2.3-a..b", std::nullopt},
        SemVerCase{"trailing_dot_in_prerelease_refused", "1.2.3-a.", std::nullopt},
        SemVerCase{"empty_build_metadata_part_refused", "1.2.3+a..b", std::nullopt},
        SemVerCase{"underscore_in_prerelease_refused", "1.2.3-a_b", std::nullopt},
        SemVerCase{"second_plus_refused", "1.2.3+a+b", std::nullopt},
        SemVerCase{"non_ascii_prerelease_refused", "1.2.3-é", std::nullopt},
        SemVerCase{"v_prefix_refused", "v1.2.3", std::nullopt},
        SemVerCase{"leading_space_refused", " 1.2.3", std::nullopt},
        SemVerCase{"trailing_space_refused", "1.2.3 ", std::nullopt},
        SemVerCase{"negative_refused", "-1.2.3", std::nullopt},
        SemVerCase{"leading_plus_refused", "+1.2.3", std::nullopt},
        SemVerCase{"empty_minor_refused", "1..3", std::nullopt},
        SemVerCase{"letter_patch_refused", "1.2.x", std::nullopt},
        SemVerCase{"number_too_large_refused", "18446744073709551616.0.0", std::nullopt}),
    [](const auto& info) { return info.param.name; });
