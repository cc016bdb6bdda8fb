// The URL-pattern cases of the unit tests, checked against the engine's own
// URLPattern, so the expectations follow the standard rather than our reading of it.
#include "engine_harness.hpp"
#include "url_pattern_cases.hpp"

#include <gtest/gtest.h>

namespace {

using namespace casement::testing;

TEST(UrlPatternInEngine, CasesAgreeWithChromium) {
    HttpServer server;
    server.serve_html("/", "<!doctype html><title>patterns</title>");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window) << window.error().message;
    ASSERT_TRUE((*window)->wait_for_load());
    Json cases = Json::array();
    for (const auto& c : access_test::pattern_cases) cases.push_back({c.pattern, c.url});
    auto results = (*window)->eval("(" + cases.dump() + ").map(([p, u]) => new URLPattern(p).test(u))");
    ASSERT_TRUE(results) << results.error().message;
    ASSERT_EQ(results->size(), access_test::pattern_cases.size());
    for (std::size_t i = 0; i < access_test::pattern_cases.size(); ++i) {
        const auto& c = access_test::pattern_cases[i];
        EXPECT_EQ((*results)[i].get<bool>(), c.matches) << c.pattern << " ~ " << c.url;
    }
    EXPECT_TRUE((*window)->close());
}

}  // namespace
