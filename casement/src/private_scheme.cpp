/*
 * Recognises private addresses by cutting the authority out of the URL, normalising the host and
 * testing for the .localhost suffix. An unusual spelling only clears a flag, so a caller can still
 * tell an oddly written private address from an ordinary web one. The remaining functions build
 * the resolver rules that keep such hosts from resolving and the fixed answer to an oversized
 * body.
 */
#include "private_scheme.hpp"

#include <algorithm>

namespace casement {

namespace {
constexpr std::string_view resolver_switch = "--host-resolver-rules=";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The host lower-cased and percent-decoded, as the engine canonicalises it.
std::string canonical_host(std::string_view host, bool& plain) {
    std::string out;
    out.reserve(host.size());
    for (std::size_t i = 0; i < host.size(); ++i) {
        // Both digits must lie inside the host; a broken escape is copied as it stands. The
        // decoded character is folded too: %49 is 4 * 16 + 9 = 73, 'I', and comes out as 'i'.
        if (host[i] == '%' && i + 2 < host.size() && hex_digit(host[i + 1]) >= 0 && hex_digit(host[i + 2]) >= 0) {
            out += lower(static_cast<char>(hex_digit(host[i + 1]) * 16 + hex_digit(host[i + 2])));
            i += 2;
            plain = false;
        } else {
            out += lower(host[i]);
        }
    }
    return out;
}
}  // namespace

std::optional<PrivateAddress> private_address_of(std::string_view url) {
    std::string_view rest;
    std::string_view default_port;
    // Only the URL's side is folded, so the prefixes must be given in lower case.
    auto starts_nocase = [&](std::string_view prefix) {
        return url.size() >= prefix.size() &&
               std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) { return a == lower(b); });
    };
    if (starts_nocase("http://")) {
        rest = url.substr(7);
        default_port = "80";
    } else if (starts_nocase("https://")) {
        rest = url.substr(8);
        default_port = "443";
    } else {
        return std::nullopt;
    }
    PrivateAddress address;
    // A backslash ends the authority as well, since URL parsers treat it like a slash in http and
    // https. With no delimiter the whole rest is the authority.
    auto authority = rest.substr(0, rest.find_first_of("/?#\\"));
    // The last @ ends the user info, and it goes before the port is looked for, because user info
    // may hold a colon of its own.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
        address.plain = false;
    }
    // No brackets: an IPv6 literal is never a .localhost name.
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        auto port = authority.substr(colon + 1);
        // Compared as text with the default of the URL's own scheme: port 80 stays plain under
        // http but not under https. An empty port is plain too.
        if (!port.empty() && port != default_port) address.plain = false;
        authority = authority.substr(0, colon);
    }
    auto host = canonical_host(authority, address.plain);
    // Tested after decoding, so a final dot written as %2E counts as well.
    if (host.ends_with('.')) {
        host.pop_back();
        address.plain = false;
    }
    constexpr std::string_view suffix = ".localhost";
    // The name before the suffix must not be empty. From "ipc.localhost", 13 - 10 = 3 characters
    // remain: "ipc".
    if (!host.ends_with(suffix) || host.size() == suffix.size()) return std::nullopt;
    address.scheme = host.substr(0, host.size() - suffix.size());
    return address;
}

std::vector<std::string> with_private_hosts_unresolvable(std::vector<std::string> browser_args,
                                                         const std::vector<std::string>& scheme_names) {
    std::string rules;
    // Two rules for each name, because the host with a trailing dot is a different text to match:
    // "ipc" yields one for ipc.localhost and one for ipc.localhost. with the dot.
    for (const auto& name : scheme_names)
        for (const char* dot : {"", "."}) {
            if (!rules.empty()) rules += ", ";
            rules += "MAP " + name + ".localhost" + dot + " ~NOTFOUND";
        }
    if (rules.empty()) return browser_args;
    // Ours first: the engine applies the first rule that matches a host.
    auto given = std::ranges::find_if(browser_args, [](const std::string& arg) { return arg.starts_with(resolver_switch); });
    if (given == browser_args.end()) {
        browser_args.push_back(std::string(resolver_switch) + rules);
    } else {
        // Rules already given follow ours; a switch with nothing after its "=" adds no dangling
        // comma.
        auto theirs = given->substr(resolver_switch.size());
        *given = std::string(resolver_switch) + rules + (theirs.empty() ? "" : ", " + theirs);
    }
    return browser_args;
}

SchemeResponse oversized_request_response() {
    SchemeResponse response;
    response.status = 413;
    response.headers.set("Content-Type", "text/plain");
    // The private schemes are cross-origin to every page: without this the
    // page would see a bare network failure instead of the reason.
    response.headers.set("Access-Control-Allow-Origin", "*");
    const std::string text = "the request body is larger than the 8 MiB a page may send";
    response.body.assign(text.begin(), text.end());
    return response;
}

}  // namespace casement
