// Which messages of a WebView2 page report a badge: only the badge script's
// reserved object, from the top document's origin, with a report the program
// takes; host messages (strings) and everything else a page could post are not.
#include "win32/web_message.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace casement::win32 {
namespace {

TEST(WebMessageBadge, OnlyTheReservedReportFromTheTopOriginIsABadge) {
    using os::Badge;
    using Kind = Badge::Kind;
    constexpr const char* top = "https://app.example";
    const struct {
        const char* json;
        const char* sender;
        std::optional<Badge> expected;
    } cases[] = {
        {R"({"__casementBadge":"3"})", top, Badge{Kind::count, 3}},
        {R"({ "__casementBadge" : "3" })", top, Badge{Kind::count, 3}},
        {R"({"__casementBadge":"mark"})", top, Badge{Kind::mark, 0}},
        {R"({"__casementBadge":"0"})", top, Badge{}},
        // A host message: what the page bridge hears, never a badge.
        {R"("{\"__casementBadge\":\"3\"}")", top, std::nullopt},
        {R"({"__casementBadge":3})", top, std::nullopt},
        {R"({"__casementBadge":"-1"})", top, std::nullopt},
        {R"({"__casementBadge":"9007199254740993"})", top, std::nullopt},
        {R"({"__casementBadge":"3","more":1})", top, std::nullopt},
        {R"({"__casementbadge":"3"})", top, std::nullopt},
        {R"(["__casementBadge","3"])", top, std::nullopt},
        {R"({"__casementBadge":"3")", top, std::nullopt},
        {"null", top, std::nullopt},
        {"", top, std::nullopt},
        // A document of another origin: a message of a document the top one left behind.
        {R"({"__casementBadge":"3"})", "https://other.example", std::nullopt},
        {R"({"__casementBadge":"3"})", "null", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(badge_from_web_message(c.json, c.sender, top), c.expected) << c.json;
}

TEST(WebMessageBadge, DocumentsWithoutAnOriginReportNothing) {
    EXPECT_EQ(badge_from_web_message(R"({"__casementBadge":"3"})", "null", "null"), std::nullopt);
}

}  // namespace
}  // namespace casement::win32
