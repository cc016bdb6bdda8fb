#include "support/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace quorvanta::support {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Besides the slash handling in Url::parse, these schemes get a percent-decoded, lower-case host
// and a path that is at least "/".
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Leading and trailing C0 controls and spaces go; tabs and newlines inside go too.
std::string strip_input(std::string_view text) {
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and be
    // stripped as a control.
    auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

// Percent-encodes what may not appear raw in a path, query or fragment.
std::string encode_component(std::string_view text, bool is_query) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // '%' is not in the list, so escapes already in the input survive and are not encoded
        // twice. Bytes from 0x7f up are encoded one by one, so a two-byte UTF-8 letter becomes two
        // escapes.
        bool encode = c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || (!is_query && c == '`');
        if (is_query && c == '\'') encode = false;
        if (encode)
            out += fmt::format("%{:02X}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// The escaped spellings count too, so "%2e%2E" climbs a level just as ".." does and cannot slip
// through as an ordinary segment name.
bool is_double_dot(std::string_view s) {
    if (s.size() == 2) return s == "..";
    std::string lower;
    for (char c : s) lower += to_lower(c);
    return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Resolves "." and ".." segments of a hierarchical path beginning with "/".
std::string normalize_path(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 1;
    bool trailing_slash = false;
    // The bound is inclusive so that a final slash yields one last empty segment: "/a/" gives "a"
    // and "", which are joined to "/a/" again.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view segment = path.substr(start, end - start);
        bool last = end == path.size();
        if (is_double_dot(segment)) {
            // At the root there is nothing to drop, so "/../a" becomes "/a".
            if (!segments.empty()) segments.pop_back();
            trailing_slash = last;
        } else if (is_single_dot(segment)) {
            trailing_slash = last;
        } else {
            segments.push_back(segment);
            trailing_slash = false;
        }
        start = end + 1;
    }
    std::string out;
    for (auto s : segments) {
        out += '/';
        out += s;
    }
    // A path ending in a dot segment names a folder and keeps its slash: "/a/b/.." becomes "/a/".
    // An empty result becomes "/".
    if (trailing_slash || out.empty()) out += '/';
    return out;
}

// Returns the host in the form Url stores, or the reason it is refused. An empty host is no error
// here, because Url::parse decides by scheme whether one is allowed. Hosts of other than special
// schemes keep their case and escapes, unless bracketed.
std::expected<std::string, std::string> parse_host(std::string_view raw, bool special) {
    if (raw.empty()) return std::string();
    if (raw.front() == '[') {
        // The size test refuses "[]". The brackets stay in the result, which keeps the address's
        // colons apart from the one before a port.
        if (raw.back() != ']' || raw.size() < 3) return std::unexpected("invalid IPv6 address");
        for (char c : raw.substr(1, raw.size() - 2))
            if (hex_value(c) < 0 && c != ':' && c != '.') return std::unexpected("invalid IPv6 address");
        std::string out;
        for (char c : raw) out += to_lower(c);
        return out;
    }
    std::string host;
    if (special) {
        // Hosts of special schemes are percent-decoded and compared lower-case.
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
                hex_value(raw[i + 2]) >= 0) {
                host += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
                i += 2;
            } else {
                host += raw[i];
            }
        }
        for (char& c : host) c = to_lower(c);
    } else {
        host = std::string(raw);
    }
    static constexpr std::string_view forbidden = std::string_view(" #%/:<>?@[\\]^|\0", 16);
    // The check runs after decoding, so an escape cannot bring in a delimiter: "a%2Fb" decodes to
    // "a/b" and is refused under a special scheme.
    for (unsigned char c : host) {
        if (c < 0x20 || c == 0x7f) return std::unexpected("invalid host character");
        if (c >= 0x80) return std::unexpected("internationalised host names are not supported");
        if (forbidden.find(static_cast<char>(c)) != std::string_view::npos &&
            (special || (c != '%' && c != '[' && c != ']')))
            return std::unexpected("invalid host character");
    }
    return host;
}

}  // namespace

std::optional<std::uint16_t> Url::default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Gives 0 when no port is stored and the scheme has no default, so callers must be ready for that
// value.
std::uint16_t Url::port_or_default() const { return port ? *port : default_port(scheme).value_or(0); }

std::expected<Url, std::string> Url::parse(std::string_view input) {
    const std::string text = strip_input(input);
    std::string_view rest = text;

    Url url;
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(rest[0]))
        return std::unexpected("relative URL without a base");
    for (std::size_t i = 0; i < colon; ++i) {
        char c = rest[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return std::unexpected("relative URL without a base");
        url.scheme += to_lower(c);
    }
    rest.remove_prefix(colon + 1);
    const bool special = is_special(url.scheme);

    // Fragment and query are split off first; neither takes part in the rest.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode_component(rest.substr(hash + 1), false);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = encode_component(rest.substr(q + 1), true);
        rest = rest.substr(0, q);
    }

    std::string path_text(rest);
    if (special) std::replace(path_text.begin(), path_text.end(), '\\', '/');
    std::string_view path = path_text;

    bool authority = false;
    if (url.scheme == "file") {
        // file: has an authority only when written with "//"; it may be empty.
        authority = true;
        if (path.starts_with("//")) path.remove_prefix(2);
        if (!path_text.starts_with("//")) {
            url.has_authority = true;
            // Appended, not "/" + text: g++ 12 at -O3 warns falsely (-Wrestrict) on a prepend.
            std::string absolute = path.starts_with('/') ? "" : "/";
            absolute += encode_component(path, false);
            url.path = normalize_path(absolute);
            return url;
        }
    } else if (special) {
        // Special schemes always have an authority; extra or missing slashes are tolerated.
        while (!path.empty() && path.front() == '/') path.remove_prefix(1);
        authority = true;
    } else if (path.starts_with("//")) {
        path.remove_prefix(2);
        authority = true;
    }

    if (authority) {
        url.has_authority = true;
        std::size_t end = path.find('/');
        std::string_view auth = path.substr(0, end);
        path = end == std::string_view::npos ? std::string_view() : path.substr(end);
        if (auto at = auth.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = auth.substr(0, at);
            auth.remove_prefix(at + 1);
            auto sep = userinfo.find(':');
            url.username = encode_component(userinfo.substr(0, sep), false);
            if (sep != std::string_view::npos) url.password = encode_component(userinfo.substr(sep + 1), false);
        }
        std::string_view host_text = auth;
        std::size_t port_colon = std::string_view::npos;
        if (auth.starts_with('[')) {
            std::size_t bracket = auth.find(']');
            if (bracket != std::string_view::npos && bracket + 1 < auth.size() && auth[bracket + 1] == ':')
                port_colon = bracket + 1;
        } else {
            port_colon = auth.rfind(':');
        }
        if (port_colon != std::string_view::npos) {
            std::string_view port_text = auth.substr(port_colon + 1);
            host_text = auth.substr(0, port_colon);
            if (!port_text.empty()) {
                unsigned long value = 0;
                auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
                if (ec != std::errc() || ptr != port_text.data() + port_text.size() || value > 65535)
                    return std::unexpected("invalid port number");
                if (default_port(url.scheme) != static_cast<std::uint16_t>(value))
                    url.port = static_cast<std::uint16_t>(value);
            }
        }
        auto host = parse_host(host_text, special);
        if (!host) return std::unexpected(host.error());
        url.host = std::move(*host);
        if (special && url.scheme != "file" && url.host.empty()) return std::unexpected("empty host");
        if (url.host.empty() && (url.port || !url.username.empty())) return std::unexpected("empty host");
    }

    if (authority || path.starts_with('/')) {
        url.path = path.empty() ? std::string(special ? "/" : "") : normalize_path(encode_component(path, false));
    } else {
        url.path = encode_component(path, false);  // opaque path, e.g. "mailto:a@b"
    }
    return url;
}

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (has_authority) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host;
        if (port) out += fmt::format(":{}", *port);
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Url::origin() const {
    // Having a default port is the test for a usable origin, so file and custom schemes give
    // "null" even with a host. User name and password are left out.
    if (host.empty() || !default_port(scheme)) return "null";
    std::string out = scheme + "://" + host;
    if (port) out += fmt::format(":{}", *port);
    return out;
}

// All escapes are turned into bytes before UTF-8 is checked, because one character may span
// several: "%C3%A9" is valid only as a pair. Decoding happens once, so "%2541" yields "%41", and a
// malformed escape stays as text.
std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return utf8_lossy(bytes);
}

}  // namespace quorvanta::support
