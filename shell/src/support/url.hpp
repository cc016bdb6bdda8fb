#pragma once
// A parsed absolute URL, in the parts the bridge, the local origin and access
// control look at. Scheme and host are lower-cased; the port is kept only
// when it is not the scheme's default.
#include <casement/utf8.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::support {

struct Url {
    std::string scheme;     // "https"
    std::string username;
    std::string password;
    std::string host;       // "example.com", "[::1]"; empty for e.g. "data:" or "about:"
    std::optional<std::uint16_t> port;  // absent when default or not given
    std::string path;       // "/a/b", opaque path for non-hierarchical URLs
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
    bool has_authority = false;

    // Parses an absolute URL; returns a reason when the text is not one.
    static std::expected<Url, std::string> parse(std::string_view text);
    std::string serialize() const;
    // "scheme://host[:port]" or "null" for URLs with no host.
    std::string origin() const;
    static std::optional<std::uint16_t> default_port(std::string_view scheme);
    std::uint16_t port_or_default() const;
};

// Percent-decodes; byte sequences that are not valid UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);
// Replaces invalid UTF-8 sequences with U+FFFD.
using casement::utf8_lossy;

}  // namespace quorvanta::support
