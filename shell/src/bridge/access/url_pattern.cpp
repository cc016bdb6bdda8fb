#include "bridge/access/url_pattern.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>
#include <utility>

namespace quorvanta::bridge::access {
namespace {

using Part = UrlPattern::Part;
using Kind = Part::Kind;
using Modifier = Part::Modifier;

// Digits cannot start a name, which is how ":8080" stays a port while ":id" is a group.
bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool ident_part(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lowered(std::string s) {
    for (char& c : s) c = to_lower(c);
    return s;
}

// URLs of these schemes have a path of at least "/", which settles the pathname implied by a
// pattern that goes from host straight to "?" or "#".
bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

// Reads a modifier after a group, if there is one.
Modifier read_modifier(std::string_view s, std::size_t& i) {
    if (i >= s.size()) return Modifier::none;
    switch (s[i]) {
    case '?': ++i; return Modifier::optional;
    case '*': ++i; return Modifier::zero_or_more;
    case '+': ++i; return Modifier::one_or_more;
    default: return Modifier::none;
    }
}

// A ":name" group at i: skips it and returns true.
bool skip_name(std::string_view s, std::size_t& i) {
    // On false, i is left untouched, so the caller can treat the ":" as ordinary text.
    if (s[i] != ':' || i + 1 >= s.size() || !ident_start(s[i + 1])) return false;
    i += 2;
    while (i < s.size() && ident_part(s[i])) ++i;
    return true;
}

// Literal text gathers in pending until a group interrupts it; flush then turns it into a fixed
// part, so the parts keep the pattern's order. A segment_prefix of 0 turns prefix capture off. The
// first syntax error ends the parse.
std::expected<std::vector<Part>, std::string> parse_component(std::string_view s, char segment_prefix,
                                                              bool lower_case) {
    std::vector<Part> parts;
    std::string pending;
    auto flush = [&] {
        if (!pending.empty()) parts.push_back(Part{Kind::fixed, Modifier::none, std::exchange(pending, {}), {}, {}});
    };
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '\\') {
            if (i + 1 >= s.size()) return std::unexpected("pattern ends in an escape");
            pending += s[i + 1];
            i += 2;
        } else if (c == '(' || c == ')') {
            return std::unexpected("regular-expression groups are not supported");
        } else if (c == '}') {
            return std::unexpected("unbalanced \"}\"");
        } else if (c == '?' || c == '+') {
            return std::unexpected(fmt::format("\"{}\" does not follow a group", c));
        } else if (c == '*' || (c == ':' && skip_name(s, i))) {
            Part part;
            part.kind = c == '*' ? Kind::any : Kind::segment;
            // skip_name has already moved i past a name, so "*" alone still has to be stepped
            // over.
            if (c == '*') ++i;
            // The "/" before a group moves into the group, so that a modifier covers both:
            // "/books/:id?" becomes fixed "/books" plus an optional segment with prefix "/", and
            // matches "/books" as well as "/books/7".
            if (segment_prefix && !pending.empty() && pending.back() == segment_prefix) {
                part.prefix = std::string(1, segment_prefix);
                pending.pop_back();
            }
            flush();
            part.modifier = read_modifier(s, i);
            parts.push_back(std::move(part));
        } else if (c == '{') {
            ++i;
            Part part;
            bool has_group = false;
            std::string before, after;
            bool closed = false;
            // Inside braces, text before the wildcard or name becomes the prefix and text after it
            // the suffix; "?" and "+" are plain characters here.
            while (i < s.size()) {
                char g = s[i];
                if (g == '}') {
                    closed = true;
                    ++i;
                    break;
                }
                if (g == '\\') {
                    if (i + 1 >= s.size()) return std::unexpected("pattern ends in an escape");
                    (has_group ? after : before) += s[i + 1];
                    i += 2;
                } else if (g == '(' || g == ')') {
                    return std::unexpected("regular-expression groups are not supported");
                } else if (g == '{') {
                    return std::unexpected("\"{\" groups do not nest");
                } else if (g == '*' || (g == ':' && skip_name(s, i))) {
                    if (has_group) return std::unexpected("a \"{}\" group holds at most one wildcard or name");
                    has_group = true;
                    part.kind = g == '*' ? Kind::any : Kind::segment;
                    if (g == '*') ++i;
                } else {
                    (has_group ? after : before) += g;
                    ++i;
                }
            }
            if (!closed) return std::unexpected("unclosed \"{\"");
            flush();
            part.modifier = read_modifier(s, i);
            // Without a wildcard or name, the braces just let a modifier apply to fixed text:
            // "http{s}?" is "http" plus an optional "s".
            if (has_group) {
                part.prefix = std::move(before);
                part.suffix = std::move(after);
            } else {
                part.kind = Kind::fixed;
                part.value = std::move(before);
            }
            parts.push_back(std::move(part));
        } else {
            pending += c;
            ++i;
        }
    }
    flush();
    // The parts do not keep group names, so folding here touches literal text alone: "Example.COM"
    // becomes "example.com".
    if (lower_case) {
        for (Part& p : parts) {
            p.value = lowered(std::move(p.value));
            p.prefix = lowered(std::move(p.prefix));
            p.suffix = lowered(std::move(p.suffix));
        }
    }
    return parts;
}

// Finds the first of `delims` at or after `from` that is not escaped, inside
// "{}", or a modifier ("?" right after a group).
std::size_t find_delimiter(std::string_view s, std::size_t from, std::string_view delims) {
    bool after_group = false;
    int depth = 0;
    for (std::size_t i = from; i < s.size();) {
        char c = s[i];
        if (c == '\\') {
            i += 2;
            after_group = false;
            continue;
        }
        // This test comes before skip_name, so with ":" among the delimiters "data:foo" ends its
        // scheme at the colon instead of reading ":foo" as a name.
        if (depth == 0 && delims.find(c) != std::string_view::npos && !(c == '?' && after_group)) return i;
        if (c == '{') ++depth;
        if (c == '}') {
            depth = depth > 0 ? depth - 1 : 0;
            after_group = depth == 0;
            ++i;
            continue;
        }
        if (c == ':' && skip_name(s, i)) {
            after_group = true;
            continue;
        }
        // A "*" right after a group is that group's modifier, otherwise a wildcard: in "*?" the
        // "?" is a modifier, in "**?" it is a delimiter.
        after_group = c == '*' && !after_group;
        ++i;
    }
    return std::string_view::npos;
}

// A ":" that separates (user from password, host from port) rather than starting a name.
std::size_t find_separator_colon(std::string_view s) {
    // Colons within square brackets belong to an IPv6 address: "[::1]:8080" is split at index 5.
    int brackets = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            ++i;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            brackets = brackets > 0 ? brackets - 1 : 0;
        } else if (c == ':' && brackets == 0) {
            std::size_t j = i;
            if (!skip_name(s, j)) return i;
            // j lies just past the name, and the loop's own increment restores the one taken off.
            i = j - 1;
        }
    }
    return std::string_view::npos;
}

// Credentials match anything unless written, while an empty port text matches only URLs whose port
// is unset.
struct Texts {
    std::string protocol, username = "*", password = "*", hostname, port, pathname, search, hash;
};

std::expected<Texts, std::string> split_constructor_string(std::string_view s) {
    Texts t;
    std::size_t colon = find_delimiter(s, 0, ":/");
    if (colon == std::string_view::npos || colon == 0 || s[colon] != ':')
        return std::unexpected("the pattern does not start with a scheme");
    t.protocol = std::string(s.substr(0, colon));
    std::string_view rest = s.substr(colon + 1);

    std::optional<std::string> path, search, hash;
    std::size_t path_start = 0;
    bool authority = rest.starts_with("//");
    if (authority) {
        std::size_t end = find_delimiter(rest, 2, "/?#");
        std::string_view auth = rest.substr(2, (end == std::string_view::npos ? rest.size() : end) - 2);
        path_start = end == std::string_view::npos ? rest.size() : end;
        if (std::size_t at = auth.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = auth.substr(0, at);
            auth = auth.substr(at + 1);
            std::size_t sep = find_separator_colon(userinfo);
            t.username = std::string(userinfo.substr(0, sep));
            if (sep != std::string_view::npos) t.password = std::string(userinfo.substr(sep + 1));
        }
        std::size_t sep = find_separator_colon(auth);
        t.hostname = std::string(auth.substr(0, sep));
        if (sep != std::string_view::npos) t.port = std::string(auth.substr(sep + 1));
    }
    std::size_t path_end = find_delimiter(rest, path_start, "?#");
    std::string_view path_text = rest.substr(path_start, path_end == std::string_view::npos ? rest.npos : path_end - path_start);
    if (!path_text.empty() || !authority) path = std::string(path_text);
    if (path_end != std::string_view::npos) {
        std::string_view tail = rest.substr(path_end);
        if (tail.front() == '?') {
            std::size_t hash_at = find_delimiter(tail, 1, "#");
            search = std::string(tail.substr(1, hash_at == std::string_view::npos ? tail.npos : hash_at - 1));
            if (hash_at != std::string_view::npos) hash = std::string(tail.substr(hash_at + 1));
        } else {
            hash = std::string(tail.substr(1));
        }
    }
    // Components after the last one written match anything.
    t.hash = hash.value_or("*");
    t.search = search.value_or(hash ? "" : "*");
    if (path && (!path->empty() || search || hash)) t.pathname = *path;
    // Made, then moved in: g++ 12 at -O3 warns falsely (-Wrestrict) on assigning a literal.
    else if (search || hash) t.pathname = std::string(is_special(lowered(t.protocol)) ? "/" : "");
    else t.pathname = std::string("*");
    return t;
}

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view pattern) {
    auto texts = split_constructor_string(pattern);
    if (!texts) return std::unexpected(texts.error());
    std::string protocol = lowered(texts->protocol);
    if (auto d = support::Url::default_port(protocol); d && texts->port == std::to_string(*d)) texts->port.clear();

    UrlPattern out;
    // prefix is the character a group draws in from the text before it; separator is the one a
    // segment stops at. The hostname has a separator but no prefix, so a dot before a group stays
    // fixed text.
    struct ComponentSource {
        Index index;
        const std::string* text;
        char prefix;
        char separator;
        bool lower;
    };
    const ComponentSource sources[] = {
        {Index::protocol, &texts->protocol, 0, 0, true}, {Index::username, &texts->username, 0, 0, false},
        {Index::password, &texts->password, 0, 0, false}, {Index::hostname, &texts->hostname, 0, '.', true},
        {Index::port, &texts->port, 0, 0, false},         {Index::pathname, &texts->pathname, '/', '/', false},
        {Index::search, &texts->search, 0, 0, false},     {Index::hash, &texts->hash, 0, 0, false},
    };
    // Indexed by Index, so the order must follow that enum.
    static constexpr const char* names[] = {"protocol", "username", "password", "hostname",
                                            "port",     "pathname", "search",   "hash"};
    for (const ComponentSource& source : sources) {
        auto parts = parse_component(*source.text, source.prefix, source.lower);
        if (!parts) return std::unexpected(fmt::format("{}: {}", names[source.index], parts.error()));
        out.components_[source.index] = Component{std::move(*parts), source.separator};
    }
    return out;
}

bool UrlPattern::Component::matches(std::string_view text) const {
    // Forward over the parts, keeping every position the text can be matched
    // up to. Each position is expanded once per part, so repeated groups stay
    // quadratic at worst; following every repetition from every start was
    // cubic: "/{a*}*{a*}*{a*}*b" took half a minute against a path of 400 characters.
    const std::size_t n = text.size();
    // Emits each position where one occurrence of the part can end when it starts at pos. The
    // starts_with checks keep those ends at n or below, so they are valid indexes into next.
    auto for_each_end = [&](const Part& p, std::size_t pos, auto&& emit) {
        if (p.kind == Kind::fixed) {
            if (text.substr(pos).starts_with(p.value)) emit(pos + p.value.size());
            return;
        }
        if (!text.substr(pos).starts_with(p.prefix)) return;
        const std::size_t value_start = pos + p.prefix.size();
        for (std::size_t end = value_start; end <= n; ++end) {
            // text[end - 1] is the character last taken into the value; once it is the separator,
            // longer values would contain it too.
            if (end > value_start && p.kind == Kind::segment && separator && text[end - 1] == separator) break;
            if (p.kind == Kind::segment && end == value_start) continue;  // a segment is never empty
            if (text.substr(end).starts_with(p.suffix)) emit(end + p.suffix.size());
        }
    };
    std::vector<bool> reached(n + 1, false);
    reached[0] = true;
    for (const Part& p : parts) {
        const bool may_skip = p.modifier == Modifier::optional || p.modifier == Modifier::zero_or_more;
        const bool repeats = p.modifier == Modifier::zero_or_more || p.modifier == Modifier::one_or_more;
        // A part that may be skipped starts from the positions already reached, which stands for
        // zero occurrences.
        std::vector<bool> next = may_skip ? reached : std::vector<bool>(n + 1, false);
        std::vector<bool> expanded(n + 1, false);
        std::vector<std::size_t> work;
        for (std::size_t pos = 0; pos <= n; ++pos)
            if (reached[pos]) work.push_back(pos);
        bool any = false;
        while (!work.empty()) {
            const std::size_t pos = work.back();
            work.pop_back();
            if (expanded[pos]) continue;
            expanded[pos] = true;
            for_each_end(p, pos, [&](std::size_t end) {
                next[end] = true;
                any = true;
                // A repeating part starts again where it ended: "/files/:dir+" on "/files/a/b"
                // goes from 6 to 8 and from 8 to 10, the full length. An empty occurrence makes no
                // progress and is not queued.
                if (repeats && end > pos && !expanded[end]) work.push_back(end);
            });
        }
        // With no position left, later parts have nowhere to start.
        if (!any && !may_skip) return false;
        reached = std::move(next);
    }
    // The whole text must be consumed; an empty part list therefore matches the empty text alone.
    return reached[n];
}

bool UrlPattern::matches(const support::Url& url) const {
    // These strings must outlive the views in texts. An absent query or fragment is compared as
    // empty text.
    std::string port = url.port ? std::to_string(*url.port) : std::string();
    const std::string query = url.query.value_or("");
    const std::string fragment = url.fragment.value_or("");
    // The order follows Index, which pairs each text with its component below.
    const std::string_view texts[] = {url.scheme, url.username, url.password, url.host,
                                      port,       url.path,     query,        fragment};
    for (int i = 0; i < Index::count; ++i)
        if (!components_[i].matches(texts[i])) return false;
    return true;
}

}  // namespace quorvanta::bridge::access
