/*
 * Builds the JSON by hand in two layers: tables_json walks the maps of the tables, and for the
 * allowed and denied maps entry_json turns every entry into an object. Unset optionals become null
 * rather than missing keys, so a comparison tells an unset value from an empty one.
 */
#pragma once
// AccessTables as one JSON value, so tests compare whole tables and print
// readable differences.
#include "bridge/access_tables.hpp"

#include <nlohmann/json.hpp>

namespace access_test {

inline nlohmann::json entry_json(const quorvanta::bridge::AccessEntry& e) {
    using namespace quorvanta::bridge;
    nlohmann::json origin = std::holds_alternative<LocalOrigin>(e.origin)
                                ? nlohmann::json("local")
                                : nlohmann::json{{"remote", std::get<RemoteOrigin>(e.origin).url_pattern}};
    return {{"scope", e.scope_id ? nlohmann::json(*e.scope_id) : nlohmann::json()},
            {"windows", e.window_patterns},
            {"webviews", e.webview_patterns},
            {"origin", origin}};
}

inline nlohmann::json tables_json(const quorvanta::bridge::AccessTables& t) {
    nlohmann::json out = {{"app_manifest", t.app_manifest}};
    auto table = [](const auto& map) {
        // Starting from object() makes an empty map {} rather than null. A key whose entry list is
        // empty leaves no trace, since j[key] is first touched by push_back.
        nlohmann::json j = nlohmann::json::object();
        for (const auto& [key, entries] : map)
            for (const auto& e : entries) j[key].push_back(entry_json(e));
        return j;
    };
    out["allowed"] = table(t.allowed);
    out["denied"] = table(t.denied);
    out["command_scopes"] = nlohmann::json::object();
    // JSON object keys are strings, so the numeric id 7 becomes "7".
    for (const auto& [id, s] : t.command_scopes) out["command_scopes"][std::to_string(id)] = {{"allow", s.allow}, {"deny", s.deny}};
    out["global_scopes"] = nlohmann::json::object();
    for (const auto& [name, s] : t.global_scopes) out["global_scopes"][name] = {{"allow", s.allow}, {"deny", s.deny}};
    // With an empty catalogue this loop never runs and the result has no "catalogue" key, unlike
    // the tables above.
    for (const auto& [key, m] : t.catalogue) {
        nlohmann::json& mj = out["catalogue"][key];
        mj["default"] = m.default_set ? nlohmann::json(m.default_set->members) : nlohmann::json();
        mj["sets"] = nlohmann::json::object();
        for (const auto& [name, set] : m.sets) mj["sets"][name] = set.members;
        mj["permissions"] = nlohmann::json::object();
        for (const auto& [name, p] : m.permissions)
            mj["permissions"][name] = {{"identifier", p.identifier}, {"allow", p.commands_allow}, {"deny", p.commands_deny},
                                       {"scope_allow", p.scope_allow}, {"scope_deny", p.scope_deny}};
    }
    return out;
}

}  // namespace access_test
