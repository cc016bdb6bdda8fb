#pragma once
// The opener's scope entries and the admission rules of open_url and
// open_path. Pure functions of their inputs.
#include "bridge/service.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvanta::opener {

// Which programs a scope entry lets a call name in `with`.
struct AppRule {
    enum class Kind { default_rule, enabled, disabled, program };
    Kind kind = Kind::default_rule;
    std::string program;  // Kind::program only

    // Absent or null: default; true/false: enable flag; text: one program.
    static std::expected<AppRule, std::string> decode(const nlohmann::json* value);
    bool accepts(const std::optional<std::string>& with) const;
};

struct UrlEntry {
    std::string pattern;  // shell-glob over the whole URL text, case-sensitive
    AppRule app;
};

// Path patterns are shell-globs matched against the lexically normalised
// absolute form of the path (casement/lexical_path.hpp).
struct PathEntry {
    std::string pattern;
    AppRule app;
};

using OpenerScopeEntry = std::variant<UrlEntry, PathEntry>;

// The URL form is tried before the path form. The error is the decoder's message.
std::expected<OpenerScopeEntry, std::string> decode_scope_entry(const nlohmann::json& value);

struct OpenerScope {
    std::vector<OpenerScopeEntry> allow;
    std::vector<OpenerScopeEntry> deny;
};

// Command scopes first, then the global scope, each list in order. The error
// is the complete failure text: "error deserializing scope: " + message.
std::expected<OpenerScope, std::string> decode_call_scopes(const bridge::CallScopes& scopes);

bool url_admitted(const OpenerScope& scope, std::string_view url, const std::optional<std::string>& with);
// `path` must already be normalised (casement::lexically_absolute).
bool path_admitted(const OpenerScope& scope, std::string_view path, const std::optional<std::string>& with);

// "Not allowed to open url <url>[ with <program>]"
std::string url_refusal(std::string_view url, const std::optional<std::string>& with);
// "Not allowed to open path <path>[ with <program>]"
std::string path_refusal(std::string_view path, const std::optional<std::string>& with);

}  // namespace quorvanta::opener
