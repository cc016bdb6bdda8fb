#pragma once
// The access decision for one page call, over the build-time AccessTables.
#include "bridge/access_tables.hpp"
#include "bridge/service.hpp"
#include "support/url.hpp"

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::bridge::access {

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

CallerOrigin classify_caller(const support::Url& page_url, const OriginSetup& setup);

class AccessControl {
public:
    AccessControl(AccessTables tables, OriginSetup setup);

    CallerOrigin classify(const support::Url& page_url) const;

    // The admitting entries of a call, or nothing. Takes the lock.
    std::optional<std::vector<AccessEntry>> lookup(std::string_view key, std::string_view window_label,
                                                   std::string_view webview_label,
                                                   const CallerOrigin& origin) const;

    // Decides one call. On success: the scopes for the command that runs
    // (empty for application commands); on refusal: the page-visible text.
    std::expected<CallScopes, std::string> decide(std::string_view key, std::string_view window_label,
                                                  std::string_view webview_label,
                                                  const CallerOrigin& origin) const;

    // The global scope of a service ("__app-acl__" for the application's own commands).
    ScopeSet global_scope(std::string_view service) const;

private:
    mutable std::mutex mutex_;
    AccessTables tables_;
    OriginSetup setup_;
};

}  // namespace quorvanta::bridge::access
