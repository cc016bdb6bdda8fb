/*
 * Checks how URL text is parsed, written back and reduced to an origin, and how stray bytes and
 * escapes are decoded without failing. A table feeds Url::parse and compares both serialize() and
 * origin(), so a URL that is read correctly but assigned to the wrong origin still fails. The
 * decoding tests expect invalid UTF-8 to come out as U+FFFD and malformed percent escapes to stay
 * as they were written.
 */
#include "support/url.hpp"

#include <gtest/gtest.h>

using quorvanta::support::percent_decode_lossy;
using quorvanta::support::Url;
using quorvanta::support::utf8_lossy;

// Where `serialized` is null the origin is not read, so the failing cases leave it empty.
struct UrlCase {
    const char* name;
    const char* input;
    const char* serialized;  // nullptr: must fail
    const char* origin;
};

class UrlParseTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlParseTest, ParsesAndSerializes) {
    const auto& c = GetParam();
    auto url = Url::parse(c.input);
    if (!c.serialized) {
        // The message is evaluated only when the check fails, so the URL is dereferenced only if
        // there is one.
        EXPECT_FALSE(url.has_value()) << c.input << " -> " << url->serialize();
        // Ends the case here: a refused URL has nothing to serialize.
        return;
    }
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error();
    EXPECT_EQ(url->serialize(), c.serialized);
    EXPECT_EQ(url->origin(), c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParseTest,
    testing::Values(
        UrlCase{"hosted_application", "https://app.quorvanta.example/", "https://app.quorvanta.example/",
                "https://app.quorvanta.example"},
        UrlCase{"scheme_and_host_lowered_default_port_dropped", "HTTPS://App.Example:443", "https://app.example/",
                "https://app.example"},
        UrlCase{"empty_path_becomes_slash", "http://shell.localhost", "http://shell.localhost/",
                "http://shell.localhost"},
        UrlCase{"dot_segments_resolved", "http://127.0.0.1:8080/a/./b/../c?x=1#f", "http://127.0.0.1:8080/a/c?x=1#f",
                "http://127.0.0.1:8080"},
        UrlCase{"user_info_is_not_the_host", "http://shell.localhost@evil.example/",
                "http://shell.localhost@evil.example/", "http://evil.example"},
        UrlCase{"ipv6_host_with_port", "http://[::1]:9/x", "http://[::1]:9/x", "http://[::1]:9"},
        UrlCase{"backslashes_are_slashes", "http:\\\\host\\a\\b", "http://host/a/b", "http://host"},
        UrlCase{"outer_whitespace_trimmed_inner_escaped", "  https://h/ a\t", "https://h/%20a", "https://h"},
        UrlCase{"mailto_has_no_origin", "mailto:someone@example.com", "mailto:someone@example.com", "null"},
        UrlCase{"data_has_no_origin", "data:text/html,hi", "data:text/html,hi", "null"},
        UrlCase{"about_blank_has_no_origin", "about:blank", "about:blank", "null"},
        UrlCase{"file_has_no_origin", "file:///tmp/x", "file:///tmp/x", "null"},
        UrlCase{"private_scheme_has_no_origin", "shell://localhost/index.html", "shell://localhost/index.html",
                "null"},
        UrlCase{"encoded_dot_dot_resolved", "http://h/%2e%2E/x", "http://h/x", "http://h"},
        UrlCase{"relative_fails", "/relative", nullptr, ""}, UrlCase{"empty_fails", "", nullptr, ""},
        UrlCase{"scheme_starting_with_digit_fails", "1http://x", nullptr, ""},
        UrlCase{"missing_host_fails", "http://", nullptr, ""},
        UrlCase{"port_out_of_range_fails", "http://h:99999/", nullptr, ""},
        UrlCase{"port_with_letter_fails", "http://h:8a/", nullptr, ""},
        UrlCase{"space_in_host_fails", "http://a b/", nullptr, ""},
        UrlCase{"non_ascii_host_fails", "http://h\xc3\xa9/", nullptr, ""}),
    [](const auto& info) { return info.param.name; });

// A port equal to the scheme's default is stored as absent, so port_or_default() has to work out
// 443 from https.
TEST(UrlTest, KeepsNonDefaultPortOnly) {
    EXPECT_FALSE(Url::parse("http://h:80/")->port.has_value());
    EXPECT_EQ(Url::parse("http://h:8080/")->port, 8080);
    EXPECT_EQ(Url::parse("https://h/")->port_or_default(), 443);
}

// In the overlong pair, C0 can start no sequence and AF is a continuation byte with nothing before
// it, so each is replaced by itself. After ED the byte A0 is not allowed, which leaves three
// single invalid bytes.
TEST(Utf8LossyTest, ReplacesEachMaximalInvalidSubpart) {
    EXPECT_EQ(utf8_lossy("a\xC3\xA9z"), "a\xC3\xA9z");
    EXPECT_EQ(utf8_lossy("\xFF"), "\xEF\xBF\xBD");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");          // truncated sequence: one replacement
    EXPECT_EQ(utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong: two
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    // The length is given because a view made from the pointer alone would end at the NUL.
    EXPECT_EQ(utf8_lossy(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

// Escapes become bytes first and the result is then made valid UTF-8: `%FF` decodes to a lone FF,
// which is replaced by U+FFFD. A percent sign without two hex digits after it stays as written,
// whether they are wrong as in `%zz` or cut short as in `%4`.
TEST(PercentDecodeTest, DecodesValidEscapesOnly) {
    EXPECT_EQ(percent_decode_lossy("%61ssets"), "assets");
    EXPECT_EQ(percent_decode_lossy("plugin%3Aopener%7Copen_url"), "plugin:opener|open_url");
    EXPECT_EQ(percent_decode_lossy("100%"), "100%");
    EXPECT_EQ(percent_decode_lossy("%zz%4"), "%zz%4");
    EXPECT_EQ(percent_decode_lossy("%FF"), "\xEF\xBF\xBD");
    EXPECT_EQ(percent_decode_lossy("%00"), std::string("\0", 1));
}
