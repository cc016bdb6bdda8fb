#include "bridge/access/access_control.hpp"

#include "support/glob.hpp"

#include <fmt/format.h>

#include <utility>

namespace quorvanta::bridge::access {
namespace {

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label) {
    for (const std::string& p : patterns)
        if (support::glob_match(p, label)) return true;
    return false;
}

// "plugin:store|get" gives "store"; without a "|", find returns npos and the whole rest is the
// service. Keys without the prefix belong to the application.
std::string_view service_of(std::string_view key) {
    if (!key.starts_with("plugin:")) return app_scope_key;
    key.remove_prefix(7);
    return key.substr(0, key.find('|'));
}

}  // namespace

std::string not_allowed_text(std::string_view key) { return fmt::format("Command {} not allowed by ACL", key); }

std::string scope_error_text(std::string_view decoder_message) {
    return fmt::format("error deserializing scope: {}", decoder_message);
}

CallerOrigin classify_caller(const support::Url& page_url, const OriginSetup& setup) {
    // User info is never in the program's own addresses: a page that carries
    // it came from elsewhere, whatever its host.
    if (!page_url.username.empty() || !page_url.password.empty()) return {false, page_url};
    const std::string form = page_url.scheme == "https" ? "https" : "http";
    // The shell serves its schemes on the default port only; any other port of
    // a .localhost host is whatever local process listens there.
    const bool shell_served = page_url.scheme == form && !page_url.port;
    if (shell_served && page_url.host == setup.local_scheme + ".localhost") return {true, std::nullopt};
    if (const auto& base = setup.base_url; base && page_url.scheme == base->scheme && page_url.host == base->host &&
                                           page_url.port_or_default() == base->port_or_default())
        return {true, std::nullopt};
    if (shell_served && page_url.host.ends_with(".localhost")) {
        std::string_view name = std::string_view(page_url.host).substr(0, page_url.host.size() - 10);
        for (const std::string& scheme : setup.private_schemes)
            if (!scheme.empty() && scheme == name) return {true, std::nullopt};
    }
    return {false, page_url};
}

// Compiles the remote patterns up front, keyed by their text, so a call costs a map lookup and not
// a parse. A text used by several entries is stored once.
AccessControl::AccessControl(AccessTables tables, OriginSetup setup)
    : tables_(std::move(tables)), setup_(std::move(setup)) {
    // Patterns are checked when the tables are built; one that still fails to
    // parse here matches nothing.
    for (const auto* table : {&tables_.allowed, &tables_.denied})
        for (const auto& [key, entries] : *table)
            for (const AccessEntry& entry : entries)
                if (const auto* remote = std::get_if<RemoteOrigin>(&entry.origin))
                    if (auto pattern = UrlPattern::parse(remote->url_pattern))
                        url_patterns_.emplace(remote->url_pattern, std::move(*pattern));
}

CallerOrigin AccessControl::classify(const support::Url& page_url) const { return classify_caller(page_url, setup_); }

// Local and remote rules never cross: a remote pattern does not match a local caller, even if the
// page's URL would fit it.
bool AccessControl::origin_matches(const OriginRule& rule, const CallerOrigin& origin) const {
    if (std::holds_alternative<LocalOrigin>(rule)) return origin.local;
    if (origin.local || !origin.page_url) return false;
    auto it = url_patterns_.find(std::get<RemoteOrigin>(rule).url_pattern);
    return it != url_patterns_.end() && it->second.matches(*origin.page_url);
}

std::optional<std::vector<AccessEntry>> AccessControl::lookup_locked(std::string_view key,
                                                                     std::string_view window_label,
                                                                     std::string_view webview_label,
                                                                     const CallerOrigin& origin) const {
    // A denial for the caller's kind of origin wins whatever the labels.
    if (auto denied = tables_.denied.find(std::string(key)); denied != tables_.denied.end())
        for (const AccessEntry& entry : denied->second)
            if (origin_matches(entry.origin, origin)) return std::nullopt;
    auto allowed = tables_.allowed.find(std::string(key));
    if (allowed == tables_.allowed.end()) return std::nullopt;
    std::vector<AccessEntry> kept;
    for (const AccessEntry& entry : allowed->second) {
        if (!origin_matches(entry.origin, origin)) continue;
        // One matching label is enough, the webview's or the window's.
        if (any_glob_matches(entry.webview_patterns, webview_label) ||
            any_glob_matches(entry.window_patterns, window_label))
            kept.push_back(entry);
    }
    // An empty result becomes nullopt, so callers can read a present value as admission.
    if (kept.empty()) return std::nullopt;
    return kept;
}

std::optional<std::vector<AccessEntry>> AccessControl::lookup(std::string_view key, std::string_view window_label,
                                                              std::string_view webview_label,
                                                              const CallerOrigin& origin) const {
    std::lock_guard lock(mutex_);
    return lookup_locked(key, window_label, webview_label, origin);
}

std::expected<CallScopes, std::string> AccessControl::decide(std::string_view key, std::string_view window_label,
                                                             std::string_view webview_label,
                                                             const CallerOrigin& origin) const {
    std::optional<std::vector<AccessEntry>> entries;
    bool app_manifest = false;
    {
        std::lock_guard lock(mutex_);
        // The entries are copied out, which keeps them usable after the lock is released for
        // scopes_of below.
        entries = lookup_locked(key, window_label, webview_label, origin);
        app_manifest = tables_.app_manifest;
    }
    // A local page's call to an application command goes unchecked while app_manifest is false,
    // and runs without command scopes if no entry matched. Plugin commands and remote callers need
    // an entry, apart from the channel fetch.
    const bool checked = key.starts_with("plugin:") || !origin.local || app_manifest;
    if (checked && key != channel_fetch_command && !entries) return std::unexpected(not_allowed_text(key));
    return scopes_of(service_of(key), entries);
}

CallScopes AccessControl::scopes_of(std::string_view service,
                                    const std::optional<std::vector<AccessEntry>>& entries) const {
    CallScopes scopes;
    std::lock_guard lock(mutex_);
    // Entries without a scope_id, or whose id has no stored scope, add nothing, so the command
    // scopes can be fewer than the entries.
    if (entries)
        for (const AccessEntry& entry : *entries)
            if (entry.scope_id)
                if (auto it = tables_.command_scopes.find(*entry.scope_id); it != tables_.command_scopes.end())
                    scopes.command.push_back(it->second);
    if (auto it = tables_.global_scopes.find(std::string(service)); it != tables_.global_scopes.end())
        scopes.global = it->second;
    return scopes;
}

ScopeSet AccessControl::global_scope(std::string_view service) const {
    std::lock_guard lock(mutex_);
    auto it = tables_.global_scopes.find(std::string(service));
    // A service with no global scope yields an empty set, not an error.
    return it == tables_.global_scopes.end() ? ScopeSet{} : it->second;
}

}  // namespace quorvanta::bridge::access
