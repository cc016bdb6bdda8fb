/*
 * Turns the JSON scope entries that come with a call into typed allow and deny lists, then judges
 * one URL or path against them. decode_call_scopes comes first and fails as a whole on the first
 * bad entry. Its result goes to url_admitted or path_admitted, which return false on a matching
 * deny entry before they read the allow list. Without a matching allow entry the answer is false
 * too, so empty scopes admit nothing.
 */
#include "opener/opener_scope.hpp"

#include "bridge/access/access_control.hpp"
#include "support/glob.hpp"

#include <fmt/format.h>


namespace quorvanta::opener {
namespace {

using nlohmann::json;

// The pointer borrows from the object. nullptr means the key is absent, while a key holding JSON
// null gives a valid pointer.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// One form: `key` must hold a text; "app" must decode.
template <class Entry>
std::expected<Entry, std::string> decode_form(const json& value, const char* key) {
    const json* pattern = member(value, key);
    if (!pattern) return std::unexpected(fmt::format("missing field `{}`", key));
    if (!pattern->is_string()) return std::unexpected(fmt::format("field `{}` must be a string", key));
    auto app = AppRule::decode(member(value, "app"));
    if (!app) return std::unexpected(app.error());
    return Entry{pattern->get<std::string>(), std::move(*app)};
}

// The replace handler matters: by default dump() throws on invalid UTF-8, which would turn an
// error text into an exception.
std::string show(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string program_suffix(const std::optional<std::string>& with) {
    return with ? " with " + *with : std::string();
}

}  // namespace

std::expected<AppRule, std::string> AppRule::decode(const json* value) {
    if (!value || value->is_null()) return AppRule{};
    if (value->is_boolean()) return AppRule{value->get<bool>() ? Kind::enabled : Kind::disabled, {}};
    if (value->is_string()) return AppRule{Kind::program, value->get<std::string>()};
    return std::unexpected(
        fmt::format("field `app` must be null, a boolean or a program name, found {}", show(*value)));
}

// With the program rule "firefox", only a call naming exactly "firefox" passes; a call without a
// program fails, and so does "Firefox".
bool AppRule::accepts(const std::optional<std::string>& with) const {
    switch (kind) {
    case Kind::default_rule:
        return !with.has_value();
    case Kind::enabled:
        return true;
    case Kind::disabled:
        return false;
    case Kind::program:
        return with.has_value() && *with == program;
    }
    return false;
}

// An object with valid url and path fields becomes a UrlEntry and its path is not looked at.
// {"path": 5} fails both forms, and the error gives both reasons: the url field is missing, and
// the path field must be a string.
std::expected<OpenerScopeEntry, std::string> decode_scope_entry(const json& value) {
    if (!value.is_object())
        return std::unexpected(fmt::format("an opener scope entry must be an object, found {}", show(value)));
    auto url = decode_form<UrlEntry>(value, "url");
    if (url) return *url;
    auto path = decode_form<PathEntry>(value, "path");
    if (path) return *path;
    return std::unexpected(fmt::format("{} did not match an opener scope entry (as a url entry: {}; as a path entry: {})",
                                       show(value), url.error(), path.error()));
}

std::expected<OpenerScope, std::string> decode_call_scopes(const bridge::CallScopes& scopes) {
    OpenerScope out;
    auto append = [](const std::vector<json>& values, std::vector<OpenerScopeEntry>& into)
        -> std::expected<void, std::string> {
        for (const json& value : values) {
            auto entry = decode_scope_entry(value);
            if (!entry) return std::unexpected(bridge::access::scope_error_text(entry.error()));
            into.push_back(std::move(*entry));
        }
        return {};
    };
    // The sets are merged into the same two lists, so a deny entry from one set or from the global
    // scope also outweighs an allow entry from another.
    for (const auto& set : scopes.command) {
        if (auto ok = append(set.allow, out.allow); !ok) return std::unexpected(ok.error());
        if (auto ok = append(set.deny, out.deny); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = append(scopes.global.allow, out.allow); !ok) return std::unexpected(ok.error());
    if (auto ok = append(scopes.global.deny, out.deny); !ok) return std::unexpected(ok.error());
    return out;
}

// A single entry has to fit both the URL and the program, in the deny list as in the allow list.
// An entry with app false therefore matches in neither.
bool url_admitted(const OpenerScope& scope, std::string_view url, const std::optional<std::string>& with) {
    auto matches = [&](const OpenerScopeEntry& entry) {
        const auto* u = std::get_if<UrlEntry>(&entry);
        return u && support::glob_match(u->pattern, url) && u->app.accepts(with);
    };
    for (const auto& entry : scope.deny)
        if (matches(entry)) return false;
    for (const auto& entry : scope.allow)
        if (matches(entry)) return true;
    return false;
}

bool path_admitted(const OpenerScope& scope, std::string_view path, const std::optional<std::string>& with) {
    for (const auto& entry : scope.deny)
        if (const auto* p = std::get_if<PathEntry>(&entry); p && support::glob_match(p->pattern, path)) return false;
    // The flags are gathered separately over the path entries, so the entry whose pattern fits and
    // the entry whose app rule accepts the program need not be the same.
    bool pattern_allows = false;
    bool program_allowed = false;
    for (const auto& entry : scope.allow) {
        const auto* p = std::get_if<PathEntry>(&entry);
        if (!p) continue;
        pattern_allows = pattern_allows || support::glob_match(p->pattern, path);
        program_allowed = program_allowed || p->app.accepts(with);
    }
    return pattern_allows && program_allowed;
}

std::string url_refusal(std::string_view url, const std::optional<std::string>& with) {
    return fmt::format("Not allowed to open url {}{}", url, program_suffix(with));
}

std::string path_refusal(std::string_view path, const std::optional<std::string>& with) {
    return fmt::format("Not allowed to open path {}{}", path, program_suffix(with));
}

}  // namespace quorvanta::opener
