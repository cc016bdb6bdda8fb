#include "bridge/access/url_pattern.hpp"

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

INSTANTIATE_TEST_SUITE_P(Cases, UrlPatternMatch, ::testing::ValuesIn(access_test::pattern_cases));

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
    EXPECT_FALSE(pattern->matches(*url));
}

}  // namespace
