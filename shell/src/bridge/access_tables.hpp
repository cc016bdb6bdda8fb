/*
 * Plain data with no logic: it ties command names to the windows, webviews and origins an entry
 * covers, and to JSON allow and deny scopes. Allowed and denied entries sit in separate maps keyed
 * by string, and an entry's optional scope_id has the key type of command_scopes. The catalogue
 * holds permissions and sets grouped by manifest.
 */
#pragma once
// The access-control data, fixed at build time.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvanta::bridge {

struct LocalOrigin {};
struct RemoteOrigin {
    std::string url_pattern;  // WHATWG URL Pattern syntax
};
using OriginRule = std::variant<LocalOrigin, RemoteOrigin>;

struct AccessEntry {
    std::optional<std::uint64_t> scope_id;
    std::vector<std::string> window_patterns;
    std::vector<std::string> webview_patterns;
    // A default-constructed rule holds LocalOrigin, the first alternative, so an entry needs an
    // explicit RemoteOrigin to name a remote page.
    OriginRule origin;
};

struct ScopeSet {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> commands_allow;
    std::vector<std::string> commands_deny;
    std::vector<nlohmann::json> scope_allow;
    std::vector<nlohmann::json> scope_deny;
};

struct PermissionSet {
    std::string identifier;
    // Plain names; nothing in this type resolves them or checks that they exist.
    std::vector<std::string> members;  // permission or set references
};

struct Manifest {
    std::optional<PermissionSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, PermissionSet> sets;
};

using PermissionCatalogue = std::map<std::string, Manifest>;

struct AccessTables {
    bool app_manifest = false;
    std::map<std::string, std::vector<AccessEntry>> allowed;
    std::map<std::string, std::vector<AccessEntry>> denied;
    std::map<std::uint64_t, ScopeSet> command_scopes;
    std::map<std::string, ScopeSet> global_scopes;  // service name, "__app-acl__" for the app's own
    PermissionCatalogue catalogue;
};

}  // namespace quorvanta::bridge
