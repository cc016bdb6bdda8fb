/*
 * Checks which URLs a pattern accepts, which patterns are refused, and that matching stays fast on
 * long input. Each matching test parses the pattern, parses the URL and then asks the pattern
 * about the parsed URL, stopping early if either parse fails. The broad table of cases comes from
 * url_pattern_cases.hpp, while the refusals and the long paths are written out here.
 */
#include "bridge/access/url_pattern.hpp"

#include "support/test_name.hpp"
#include "url_pattern_cases.hpp"

#include <gtest/gtest.h>

using quorvanta::bridge::access::UrlPattern;
using quorvanta::support::Url;

namespace {

class UrlPatternMatch : public ::testing::TestWithParam<access_test::PatternCase> {};

TEST_P(UrlPatternMatch, AgreesWithTheStandard) {
    const auto& c = GetParam();
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern) << pattern.error();
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " ~ " << c.url;
}

// The cases are Chromium's answers, so each is named by what it asks. A name
// keeps no punctuation, so the pattern's wildcards are spelled out.
std::string case_name(const ::testing::TestParamInfo<access_test::PatternCase>& info) {
    std::string pattern;
    for (char c : std::string_view(info.param.pattern)) {
        switch (c) {
            case '*': pattern += " star "; break;
            case '+': pattern += " plus "; break;
            case '?': pattern += " optional "; break;
            default: pattern += c;
        }
    }
    return quorvanta::testing::test_name(pattern + (info.param.matches ? " matches " : " misses ") + info.param.url);
}

INSTANTIATE_TEST_SUITE_P(Cases, UrlPatternMatch, ::testing::ValuesIn(access_test::pattern_cases), case_name);

// The refused patterns hold regular expression groups, lack a scheme or host, leave a brace
// unpaired, nest a name that runs into another, or end in a lone backslash with nothing to escape.
TEST(UrlPattern, RefusesWhatItCannotMeanExactly) {
    for (const char* bad : {"https://example.com/(\\d+)", "https://example.com/:id(\\d+)", "example.com/*", "/books/*",
                            "https://example.com/{a", "https://example.com/a}", "https://example.com/{:a:b}",
                            "https://example.com/a\\"}) {
        EXPECT_FALSE(UrlPattern::parse(bad)) << bad;
    }
}

TEST(UrlPattern, LongUrlsStayCheap) {
    auto pattern = UrlPattern::parse("https://*.example.com/*/x/*/y/*");
    ASSERT_TRUE(pattern);
    std::string path(200000, 'a');
    auto url = Url::parse("https://a.example.com/" + path + "/x/b");
    ASSERT_TRUE(url);
    // The path contains "/x/" but no "/y/", so the answer is no, and it is reached only after the
    // wildcards have had some 200000 characters to try.
    EXPECT_FALSE(pattern->matches(*url));
}

// Repeated groups against long paths: following every repetition from every
// start made these take hours; each must answer at once, and rightly.
TEST(UrlPattern, RepeatedGroupsStayCheapOnLongPaths) {
    struct Case {
        const char* pattern;
        std::string url;
        bool matches;
    };
    auto repeated = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string as(2000, 'a');
    // The first pattern can split 2000 letters between its groups and wildcards in a vast number
    // of ways, and without a final "b" all of them fail. In the fourth case the extra slash leaves
    // an empty segment, which ":part" cannot match. The last shows that "*" also allows no
    // repetition.
    const std::vector<Case> cases{
        {"https://x/{a*}*{a*}*{a*}*b", "https://x/" + as, false},
        {"https://x/{a*}*{a*}*{a*}*b", "https://x/" + as + "b", true},
        {"https://x/{:part/}+end", "https://x/" + repeated("ab/", 700) + "end", true},
        {"https://x/{:part/}+end", "https://x/" + repeated("ab/", 700) + "/end", false},
        {"https://x/{:part/}*", "https://x/", true},
    };
    for (const auto& c : cases) {
        auto pattern = UrlPattern::parse(c.pattern);
        ASSERT_TRUE(pattern) << pattern.error();
        auto url = Url::parse(c.url);
        ASSERT_TRUE(url) << url.error();
        // The URL is cut to 40 characters so that a failure does not print thousands.
        EXPECT_EQ(pattern->matches(*url), c.matches) << c.pattern << " ~ " << c.url.substr(0, 40);
    }
}

}  // namespace
