#pragma once
// URL patterns in the constructor-string syntax of the WHATWG URL Pattern
// standard, e.g. "https://*.example.com/books/:id?". Supported per component:
// fixed text, `*` (any run), `:name` (one segment: no "/" in the pathname, no
// "." in the hostname), `{...}` groups, the modifiers `?`, `*`, `+`, and "\"
// escapes. Regular-expression groups "(...)" are refused when parsing, so a
// pattern never means something other than what it looks like.
// Components left out after the last one written match anything; the port
// is empty (the scheme's default) unless written.
#include "support/url.hpp"

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::bridge::access {

class UrlPattern {
public:
    static std::expected<UrlPattern, std::string> parse(std::string_view pattern);

    bool matches(const support::Url& url) const;

    struct Part {
        enum class Kind { fixed, segment, any } kind = Kind::fixed;
        enum class Modifier { none, optional, zero_or_more, one_or_more } modifier = Modifier::none;
        std::string value;  // fixed text
        std::string prefix;
        std::string suffix;
    };
    struct Component {
        std::vector<Part> parts;
        char separator = 0;  // the character a segment may not contain, 0 for none
        bool matches(std::string_view text) const;
    };

private:
    enum Index { protocol, username, password, hostname, port, pathname, search, hash, count };
    std::array<Component, count> components_;
};

}  // namespace quorvanta::bridge::access
