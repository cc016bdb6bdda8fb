#pragma once
// The access decision for one page call, over the build-time AccessTables.
#include "bridge/access/url_pattern.hpp"
#include "bridge/access_tables.hpp"
#include "bridge/service.hpp"
#include "support/url.hpp"

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::bridge::access {

// The bridge's channel-data fetch, which every caller may make.
inline constexpr std::string_view channel_fetch_command = "plugin:__BRIDGE_CHANNEL__|fetch";
// Global scope key of the application's own commands.
inline constexpr std::string_view app_scope_key = "__app-acl__";

// "Command {key} not allowed by ACL", the key exactly as the page sent it.
std::string not_allowed_text(std::string_view key);
// The failure of a call whose scope value its service cannot decode.
std::string scope_error_text(std::string_view decoder_message);

// Local, or remote with the page URL.
struct CallerOrigin {
    bool local = false;
    std::optional<support::Url> page_url;  // set for remote callers
};

// What classification needs to know of the shell.
struct OriginSetup {
    std::string local_scheme = "shell";             // served at http(s)://shell.localhost
    std::optional<support::Url> base_url;           // external front-end address, if configured
    std::vector<std::string> private_schemes;       // every scheme registered with the window shell
};

// Local when the page lies on the local origin (http or https form, default
// port), on the base URL, or on another registered private scheme; else remote.
CallerOrigin classify_caller(const support::Url& page_url, const OriginSetup& setup);

class AccessControl {
public:
    AccessControl(AccessTables tables, OriginSetup setup);

    CallerOrigin classify(const support::Url& page_url) const;

    // The admitting entries of a call, or nothing. Takes the lock.
    std::optional<std::vector<AccessEntry>> lookup(std::string_view key, std::string_view window_label,
                                                   std::string_view webview_label,
                                                   const CallerOrigin& origin) const;

    // Decides one call. On success: the scopes for the command that runs (the
    // command scopes of the admitting entries, in entry order, and the global
    // scope of the service, "__app-acl__" for application commands); on
    // refusal: the page-visible text.
    std::expected<CallScopes, std::string> decide(std::string_view key, std::string_view window_label,
                                                  std::string_view webview_label,
                                                  const CallerOrigin& origin) const;

    // The global scope of a service ("__app-acl__" for the application's own commands).
    ScopeSet global_scope(std::string_view service) const;

private:
    std::optional<std::vector<AccessEntry>> lookup_locked(std::string_view key, std::string_view window_label,
                                                          std::string_view webview_label,
                                                          const CallerOrigin& origin) const;
    bool origin_matches(const OriginRule& rule, const CallerOrigin& origin) const;
    CallScopes scopes_of(std::string_view service, const std::optional<std::vector<AccessEntry>>& entries) const;

    mutable std::mutex mutex_;
    AccessTables tables_;
    OriginSetup setup_;
    std::map<std::string, UrlPattern, std::less<>> url_patterns_;  // compiled remote rules
};

}  // namespace quorvanta::bridge::access
