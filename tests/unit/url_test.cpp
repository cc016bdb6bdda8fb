/*
 * Checks URL parsing, UTF-8 repair and percent decoding by comparing fixed inputs with exact
 * outputs. Each row of the URL table runs through one parameterised test, which either expects the
 * parse to fail or compares the serialized form and the origin. The remaining tests call the
 * parser and the two decoders directly. No test leaves state behind for another, so their order
 * does not matter.
 */
#include "support/url.hpp"

#include <gtest/gtest.h>

using quorvanta::support::percent_decode_lossy;
using quorvanta::support::Url;
using quorvanta::support::utf8_lossy;

struct UrlCase {
    const char* input;
    const char* serialized;  // nullptr: must fail
    const char* origin;
};

class UrlParseTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlParseTest, ParsesAndSerializes) {
    const auto& c = GetParam();
    auto url = Url::parse(c.input);
    if (!c.serialized) {
        // The streamed message is evaluated only when the check fails, so serialize() is not
        // called on a URL that was rightly rejected.
        EXPECT_FALSE(url.has_value()) << c.input << " -> " << url->serialize();
        return;
    }
    // This must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
    EXPECT_EQ(url->serialize(), c.serialized);
    EXPECT_EQ(url->origin(), c.origin);
}

// In "/a/./b/../c" the single dot vanishes and the double dot takes "b" with it, leaving "/a/c";
// "%2e%2E" counts as a double dot too. Text before an "@" is user info, so the origin comes from
// the host after it. Blanks around the input are cut, while one inside the path becomes "%20".
// Port 99999 fails because it exceeds 65535.
INSTANTIATE_TEST_SUITE_P(
    Table, UrlParseTest,
    testing::Values(
        UrlCase{"https://app.quorvanta.example/", "https://app.quorvanta.example/", "https://app.quorvanta.example"},
        UrlCase{"HTTPS://App.Example:443", "https://app.example/", "https://app.example"},
        UrlCase{"http://shell.localhost", "http://shell.localhost/", "http://shell.localhost"},
        UrlCase{"http://127.0.0.1:8080/a/./b/../c?x=1#f", "http://127.0.0.1:8080/a/c?x=1#f", "http://127.0.0.1:8080"},
        UrlCase{"http://shell.localhost@evil.example/", "http://shell.localhost@evil.example/", "http://evil.example"},
        UrlCase{"http://[::1]:9/x", "http://[::1]:9/x", "http://[::1]:9"},
        UrlCase{"http:\\\\host\\a\\b", "http://host/a/b", "http://host"},
        UrlCase{"  https://h/ a\t", "https://h/%20a", "https://h"},
        UrlCase{"mailto:someone@example.com", "mailto:someone@example.com", "null"},
        UrlCase{"data:text/html,hi", "data:text/html,hi", "null"},
        UrlCase{"about:blank", "about:blank", "null"},
        UrlCase{"file:///tmp/x", "file:///tmp/x", "null"},
        UrlCase{"shell://localhost/index.html", "shell://localhost/index.html", "null"},
        UrlCase{"http://h/%2e%2E/x", "http://h/x", "http://h"},
        UrlCase{"/relative", nullptr, ""}, UrlCase{"", nullptr, ""}, UrlCase{"1http://x", nullptr, ""},
        UrlCase{"http://", nullptr, ""}, UrlCase{"http://h:99999/", nullptr, ""},
        UrlCase{"http://h:8a/", nullptr, ""}, UrlCase{"http://a b/", nullptr, ""},
        UrlCase{"http://h\xc3\xa9/", nullptr, ""}));

TEST(UrlTest, KeepsNonDefaultPortOnly) {
    // A port equal to the scheme's default is dropped in parsing, so callers that need a number
    // use port_or_default().
    EXPECT_FALSE(Url::parse("http://h:80/")->port.has_value());
    EXPECT_EQ(Url::parse("http://h:8080/")->port, 8080);
    EXPECT_EQ(Url::parse("https://h/")->port_or_default(), 443);
}

// Bytes that begin a valid sequence share one replacement, as E2 82 does. C0 can begin none, and
// A0 may not follow ED, so there each byte is replaced by itself.
TEST(Utf8LossyTest, ReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
    EXPECT_EQ(utf8_lossy("\xFF"), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");          // truncated sequence: one replacement
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong: two
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(utf8_lossy(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(PercentDecodeTest, DecodesValidEscapesOnly) {
    EXPECT_EQ(percent_decode_lossy("%61ssets"), "assets");
    EXPECT_EQ(percent_decode_lossy("plugin%3Aopener%7Copen_url"), "plugin:opener|open_url");
    EXPECT_EQ(percent_decode_lossy("100%"), "100%");
    // An escape with bad digits or too few of them stays as written and is no error.
    EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
    // The decoded bytes are then repaired as UTF-8, so a lone FF turns into the replacement
    // character.
    EXPECT_EQ(percent_decode_lossy("%FF"), "\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_lossy("%00"), std::string("\0", 1));
}
