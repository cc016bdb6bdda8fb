/*
 * Holds a compile-time table of pattern, URL and expected answer, which a parameterised test runs
 * row by row. Rows for one pattern stand together, mostly pairing a URL that matches with a near
 * miss, so a failure points at one matching rule. Adding a row is enough to add a test.
 */
#pragma once
// URL-pattern cases whose expected results were taken from Chromium's own
// URLPattern; the engine test checks them against it again.
#include <array>

namespace access_test {

// Plain pointers to string literals keep the type usable in a constexpr array.
struct PatternCase {
    // A doubled backslash here is one backslash in the pattern: a\\*b escapes the star, so it
    // accepts a*b and refuses axb.
    const char* pattern;
    // Has to parse as a URL by itself; a row with an unparsable URL fails instead of counting as a
    // non-match.
    const char* url;
    bool matches;
};

// The array size is deduced from the rows. Some rules they pin down: a query or fragment left out
// after a path is not compared, so /foo accepts /foo?q=1#h, but a pattern that names #frag and no
// query refuses x?y#frag. A missing port means the default one, so :8080 is refused while :443
// equals none for https. A named group stays within one host label or path segment: :sub takes a
// but not a.b, whereas * spans both. In books/:id? the slash is optional along with the group, so
// /books matches.
inline constexpr std::array pattern_cases = {
    PatternCase{"https://example.com/foo", "https://example.com/foo?q=1#h", true},
    PatternCase{"https://example.com/foo", "https://example.com:8080/foo", false},
    PatternCase{"https://example.com/foo", "http://example.com/foo", false},
    PatternCase{"https://example.com/foo", "https://example.com/foo/bar", false},
    PatternCase{"https://example.com/foo", "https://example.com/Foo", false},
    PatternCase{"https://example.com/books/*", "https://example.com/books", false},
    PatternCase{"https://example.com/books/*", "https://example.com/books/", true},
    PatternCase{"https://example.com/books/*", "https://example.com/books/a/b", true},
    PatternCase{"https://*.example.com/*", "https://example.com/", false},
    PatternCase{"https://*.example.com/*", "https://x.example.com/", true},
    PatternCase{"https://*.example.com/*", "https://a.b.example.com/x", true},
    PatternCase{"https://*.example.com/*", "https://evil.test/?.example.com/", false},
    PatternCase{"https://*.example.com/*", "https://x.example.com.evil.test/", false},
    PatternCase{"https://:sub.example.com/books/:id?", "https://a.example.com/books", true},
    PatternCase{"https://:sub.example.com/books/:id?", "https://a.example.com/books/7", true},
    PatternCase{"https://:sub.example.com/books/:id?", "https://a.b.example.com/books/7", false},
    PatternCase{"https://:sub.example.com/books/:id?", "https://a.example.com/books/7/8", false},
    PatternCase{"https://example.com/books/:id", "https://example.com/books/", false},
    PatternCase{"https://example.com/:path+", "https://example.com/a/b", true},
    PatternCase{"https://example.com/:path+", "https://example.com/", false},
    PatternCase{"https://example.com/:path*", "https://example.com/", false},
    PatternCase{"https://example.com/:path*", "https://example.com/a/b/c", true},
    PatternCase{"http{s}?://example.com/*", "http://example.com/z", true},
    PatternCase{"http{s}?://example.com/*", "https://example.com/z", true},
    PatternCase{"http{s}?://example.com/*", "ftp://example.com/z", false},
    PatternCase{"https://example.com/{v1/}?api", "https://example.com/api", true},
    PatternCase{"https://example.com/{v1/}?api", "https://example.com/v1/api", true},
    PatternCase{"http://localhost:8080/*", "http://localhost:8080/x", true},
    PatternCase{"http://localhost:8080/*", "http://localhost/x", false},
    PatternCase{"http://localhost:*/*", "http://localhost:3000/x", true},
    PatternCase{"https://example.com:443/a", "https://example.com/a", true},
    PatternCase{"https://example.com", "https://example.com/anything/at/all", true},
    PatternCase{"https://example.com", "https://example.com.evil.test/", false},
    PatternCase{"https://example.com/", "https://EXAMPLE.com/", true},
    PatternCase{"HTTPS://Example.COM/*", "https://example.com/x", true},
    PatternCase{"mailto:*", "mailto:someone@example.com", true},
    PatternCase{"mailto:*", "https://example.com/", false},
    PatternCase{"https://example.com/a\\*b", "https://example.com/a*b", true},
    PatternCase{"https://example.com/a\\*b", "https://example.com/axb", false},
    PatternCase{"https://example.com/search?q=*", "https://example.com/search?q=abc", true},
    PatternCase{"https://example.com/search?q=*", "https://example.com/search?r=1", false},
    PatternCase{"https://example.com/*#frag", "https://example.com/x#frag", true},
    PatternCase{"https://example.com/*#frag", "https://example.com/x?y#frag", false},
    PatternCase{"https://user@example.com/*", "https://user@example.com/", true},
    PatternCase{"https://user@example.com/*", "https://example.com/", false},
    PatternCase{"https://*/*", "https://anything.test/x", true},
    PatternCase{"https://*/*", "http://anything.test/x", false},
};

}  // namespace access_test
