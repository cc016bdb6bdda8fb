// The program's access tables as the build generates them from the shipped
// catalogue and grant.
#include "context/generated_parts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace quorvanta::bridge;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Checks the generated tables against lists written out by hand, so a change to the catalogue or
// the grant shows up here as a difference. The first tests cover what is granted: keys by service,
// the single entry behind each key, and scopes. The last one covers the catalogue, which is wider
// than the grant. All of them read the same tables, initialised on the first call to this function
// and constant from then on.
const AccessTables& tables() {
    static const AccessTables t = quorvanta::generated::access_tables();
    return t;
}

std::vector<std::string> commands_of(std::string_view service) {
    std::vector<std::string> out;
    // The closing bar keeps a service from matching another whose name merely starts the same way.
    // For app the prefix is 11 characters long, so "plugin:app|version" yields "version".
    std::string prefix = "plugin:" + std::string(service) + "|";
    for (const auto& [key, entries] : tables().allowed)
        if (key.starts_with(prefix)) out.push_back(key.substr(prefix.size()));
    return out;
}

// Order matters in these comparisons: the commands are listed alphabetically, as they come out of
// the table, and a new one has to go into its sorted place.
TEST(ProgramTables, AllowedKeysByService) {
    const std::map<std::string, std::vector<std::string>> expected = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
                 "supports_multiple_windows", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                  "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                  "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title"}},
    };
    // Comparing service by service cannot reveal a service missing from the list above. The sum
    // does: 8 + 4 + 5 + 22 + 2 + 8 + 1 + 12 + 4 + 28 = 94 must also be the size of the whole
    // table.
    std::size_t total = 0;
    for (const auto& [service, commands] : expected) {
        EXPECT_THAT(commands_of(service), ElementsAreArray(commands)) << service;
        total += commands.size();
    }
    EXPECT_EQ(total, 94u);
    EXPECT_EQ(tables().allowed.size(), total) << "no keys beyond the listed services";
}

TEST(ProgramTables, EveryKeyHoldsOneLocalEntryForMain) {
    for (const auto& [key, entries] : tables().allowed) {
        // Stops before front() is called on an empty list.
        ASSERT_EQ(entries.size(), 1u) << key;
        const AccessEntry& e = entries.front();
        EXPECT_FALSE(e.scope_id) << key;
        EXPECT_THAT(e.window_patterns, ElementsAre("main")) << key;
        EXPECT_TRUE(e.webview_patterns.empty()) << key;
        EXPECT_TRUE(std::holds_alternative<LocalOrigin>(e.origin)) << key;
    }
    // An application command has no key here; local callers may run it because app_manifest is
    // false.
    EXPECT_FALSE(tables().allowed.contains("greet"));
    EXPECT_FALSE(tables().allowed.contains("plugin:opener|open_path"));
}

// Having no command scopes agrees with the entries above, none of which has a scope id. The opener
// patterns are compared in order.
TEST(ProgramTables, ScopesAndFlags) {
    EXPECT_FALSE(tables().app_manifest);
    EXPECT_TRUE(tables().denied.empty());
    EXPECT_TRUE(tables().command_scopes.empty());
    ASSERT_EQ(tables().global_scopes.size(), 1u);
    const ScopeSet& opener = tables().global_scopes.at("opener");
    EXPECT_THAT(opener.allow, ElementsAre(nlohmann::json{{"url", "mailto:*"}}, nlohmann::json{{"url", "tel:*"}},
                                          nlohmann::json{{"url", "http://*"}}, nlohmann::json{{"url", "https://*"}}));
    EXPECT_TRUE(opener.deny.empty());
}

TEST(ProgramTables, CatalogueHoldsEveryPermission) {
    const auto& catalogue = tables().catalogue;
    std::vector<std::string> keys;
    for (const auto& [key, m] : catalogue) keys.push_back(key);
    // "core" is an entry of its own beside the core:* ones.
    EXPECT_THAT(keys, ElementsAre("core", "core:app", "core:event", "core:image", "core:menu", "core:path",
                                  "core:resources", "core:tray", "core:webview", "core:window", "opener"));
    std::size_t permissions = 0;
    for (const auto& [key, m] : catalogue) {
        permissions += m.permissions.size();
        EXPECT_TRUE(m.sets.empty()) << key;
        // Every command has its allow- and deny- pair and nothing else is scoped.
        for (const auto& [id, p] : m.permissions) {
            EXPECT_EQ(id, p.identifier);
            // This permission names no command and carries only URL scopes, so the naming rule
            // below cannot apply to it.
            if (id == "allow-default-urls") continue;
            // Exactly one command on one side also guarantees that the [0] below exists.
            ASSERT_EQ(p.commands_allow.size() + p.commands_deny.size(), 1u) << key << " " << id;
            std::string command = p.commands_allow.empty() ? p.commands_deny[0] : p.commands_allow[0];
            // Commands use underscores and identifiers use hyphens: open_url on the allow side
            // must be called allow-open-url.
            std::replace(command.begin(), command.end(), '_', '-');
            EXPECT_EQ(id, (p.commands_allow.empty() ? "deny-" : "allow-") + command);
            EXPECT_TRUE(p.scope_allow.empty() && p.scope_deny.empty()) << id;
        }
    }
    // That is 332 permissions for single commands plus allow-default-urls.
    EXPECT_EQ(permissions, 333u);
    // "core" defines nothing itself; its default set only points to the default sets of the other
    // core entries.
    EXPECT_TRUE(catalogue.at("core").permissions.empty());
    EXPECT_THAT(catalogue.at("core").default_set->members,
                ElementsAre("core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                            "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                            "core:tray:default"));
    EXPECT_THAT(catalogue.at("opener").default_set->members,
                ElementsAre("allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"));
    EXPECT_THAT(catalogue.at("core:app").default_set->members,
                ElementsAre("allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                            "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                            "allow-supports-multiple-windows"));
    const Permission& urls = catalogue.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.commands_allow.empty() && urls.commands_deny.empty());
    EXPECT_EQ(urls.scope_allow.size(), 4u);
    // Known to the catalogue but absent from the default set above, which is why
    // plugin:app|set_app_theme has no allowed key.
    EXPECT_TRUE(catalogue.at("core:app").permissions.contains("allow-set-app-theme"));
}

}  // namespace
