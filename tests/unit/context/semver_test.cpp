/*
 * Checks parsing and printing of versions against a single table. A row holds a text and the
 * version it must parse to, or no version when the text must be rejected. Rejected rows leave the
 * test early; the others are compared with the expected value and then printed, which must give
 * back the original text. A new case needs just a new row.
 */
#include "context/semver.hpp"

#include <gtest/gtest.h>

#include <optional>

using quorvanta::context::SemVer;

struct SemVerCase {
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

// 18446744073709551615 is the largest unsigned 64-bit value and is accepted; one more must be
// refused, not wrapped to 0. Leading zeros are refused in the three numbers and in all-digit
// pre-release parts such as 01, while 0A contains a letter and passes.
INSTANTIATE_TEST_SUITE_P(
    Table, SemVerParse,
    testing::Values(
        SemVerCase{"0.1.0", SemVer{0, 1, 0, "", ""}},
        SemVerCase{"1.2.3", SemVer{1, 2, 3, "", ""}},
        SemVerCase{"10.20.30", SemVer{10, 20, 30, "", ""}},
        SemVerCase{"18446744073709551615.0.0", SemVer{18446744073709551615ull, 0, 0, "", ""}},
        SemVerCase{"1.0.0-alpha", SemVer{1, 0, 0, "alpha", ""}},
        SemVerCase{"1.0.0-alpha.1", SemVer{1, 0, 0, "alpha.1", ""}},
        SemVerCase{"1.0.0-0.3.7", SemVer{1, 0, 0, "0.3.7", ""}},
        SemVerCase{"1.0.0-x-y-z.--", SemVer{1, 0, 0, "x-y-z.--", ""}},
        SemVerCase{"1.0.0-0A.is.legal", SemVer{1, 0, 0, "0A.is.legal", ""}},
        SemVerCase{"1.0.0+20130313144700", SemVer{1, 0, 0, "", "20130313144700"}},
        SemVerCase{"1.0.0-beta+exp.sha.5114f85", SemVer{1, 0, 0, "beta", "exp.sha.5114f85"}},
        SemVerCase{"1.0.0+0.build.1-rc.10000aaa-kk-0.1", SemVer{1, 0, 0, "", "0.build.1-rc.10000aaa-kk-0.1"}},
        SemVerCase{"1.0.0+001", SemVer{1, 0, 0, "", "001"}},  // build metadata may lead with zero
        SemVerCase{"1.0.0-rc.1+build.1", SemVer{1, 0, 0, "rc.1", "build.1"}},
        SemVerCase{"", std::nullopt},
        SemVerCase{"1", std::nullopt},
        SemVerCase{"1.2", std::nullopt},
        SemVerCase{"1.2.3.4", std::nullopt},
        SemVerCase{"01.1.1", std::nullopt},
        SemVerCase{"1.01.1", std::nullopt},
        SemVerCase{"1.1.01", std::nullopt},
        SemVerCase{"1.2.3-01", std::nullopt},
        SemVerCase{"1.2.3-0123.1", std::nullopt},
        SemVerCase{"1.2.3-", std::nullopt},
        SemVerCase{"1.2.3+", std::nullopt},
        SemVerCase{"1.2.3-a..b", std::nullopt},
        SemVerCase{"1.2.3-a.", std::nullopt},
        SemVerCase{"1.2.3+a..b", std::nullopt},
        SemVerCase{"1.2.3-a_b", std::nullopt},
        SemVerCase{"1.2.3+a+b", std::nullopt},
        SemVerCase{"1.2.3-é", std::nullopt},
        SemVerCase{"v1.2.3", std::nullopt},
        SemVerCase{" 1.2.3", std::nullopt},
        SemVerCase{"1.2.3 ", std::nullopt},
        SemVerCase{"-1.2.3", std::nullopt},
        SemVerCase{"+1.2.3", std::nullopt},
        SemVerCase{"1..3", std::nullopt},
        SemVerCase{"1.2.x", std::nullopt},
        SemVerCase{"18446744073709551616.0.0", std::nullopt}));
