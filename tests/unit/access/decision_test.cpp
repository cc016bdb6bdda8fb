// Access decisions as tables of (key, window, webview, caller) -> outcome,
// over the program's generated tables and over hand-made ones.
#include "bridge/access/access_control.hpp"
#include "context/generated_parts.hpp"
#include "support/test_name.hpp"

#include <gtest/gtest.h>

using namespace quorvanta::bridge;
using namespace quorvanta::bridge::access;
using quorvanta::support::Url;

namespace {

// Feeds calls through the access decision and compares the outcome, including the exact refusal
// text, with what the row states. A row's page URL is classified into a local or remote caller
// first, and that origin then goes into the decision with the key, window and webview. The same
// row type and checking helpers serve two sets of tables: the generated ones, which pin what the
// program really grants, and crafted ones, which exercise denials, remote patterns, webview
// patterns and scopes. Separate tests look at the scopes an admitted call receives and at the raw
// entry lookup.
constexpr const char* hosted = "https://app.quorvanta.example/some/page?x=1";
// Local under program_setup because "shell" is among its private schemes; rows that name no page
// use it.
constexpr const char* local = "http://shell.localhost/";

// The defaults describe the commonest case, so Call{"greet"} means greet from the local page in
// window and webview "main", expected to be admitted. A refused row has to spell out all five
// values, since the refusal comes last.
struct Call {
    Call(std::string key, std::string window = "main", std::string webview = "main", std::string page = local,
         std::string refusal = {})
        : key(std::move(key)), window(std::move(window)), webview(std::move(webview)), page(std::move(page)),
          refusal(std::move(refusal)) {}
    std::string key, window, webview, page;
    std::string refusal;  // empty: admitted
};

std::string describe(const Call& c) { return c.key + " from " + c.page + " in " + c.window + "/" + c.webview; }

void PrintTo(const Call& c, std::ostream* os) { *os << describe(c); }

// A row is named by the call and its outcome.
std::string call_name(const ::testing::TestParamInfo<Call>& info) {
    // GoogleTest needs unique names within a suite, so the same call with the same outcome must
    // not be listed twice.
    return quorvanta::testing::test_name(describe(info.param) + (info.param.refusal.empty() ? " admitted" : " refused"));
}

OriginSetup program_setup() {
    OriginSetup s;
    s.private_schemes = {"shell", "ipc"};
    return s;
}

// The row never states whether its caller is local; that follows from classifying the page with
// the setup the AccessControl was built with.
std::expected<CallScopes, std::string> decide(const AccessControl& ac, const Call& c) {
    auto url = Url::parse(c.page);
    EXPECT_TRUE(url) << c.page;
    return ac.decide(c.key, c.window, c.webview, ac.classify(*url));
}

// Admitted when the row names no refusal; otherwise refused with exactly its text.
void expect_outcome(const AccessControl& ac, const Call& c) {
    auto result = decide(ac, c);
    if (c.refusal.empty()) {
        // The streamed part is evaluated only when the check fails, so error() is not called on an
        // admitted result.
        EXPECT_TRUE(result.has_value()) << result.error();
    } else {
        // A fatal assertion returns from this helper, which must therefore return void, and keeps
        // error() from being read on an admitted result.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.refusal);
    }
}

class ProgramDecision : public ::testing::TestWithParam<Call> {};

TEST_P(ProgramDecision, Outcome) {
    // Built by the first row that runs in a process and reused by later ones; rows can share it
    // because it is const.
    static const AccessControl ac(quorvanta::generated::access_tables(), program_setup());
    expect_outcome(ac, GetParam());
}

// Admission says nothing about whether a command exists: no_such_command passes from a local page
// and is refused from the hosted one. These rows follow the generated tables, so a change to the
// program's grants can require a change here.
INSTANTIATE_TEST_SUITE_P(
    Program, ProgramDecision,
    ::testing::Values(
        // The hosted application runs nothing but the channel fetch.
        Call{"greet", "main", "main", hosted, "Command greet not allowed by ACL"},
        Call{"plugin:opener|open_url", "main", "main", hosted, "Command plugin:opener|open_url not allowed by ACL"},
        Call{"plugin:window|title", "main", "main", hosted, "Command plugin:window|title not allowed by ACL"},
        Call{"no_such_command", "main", "main", hosted, "Command no_such_command not allowed by ACL"},
        Call{"plugin:__BRIDGE_CHANNEL__|fetch", "main", "main", hosted},
        // Local pages in main.
        Call{"greet"}, Call{"no_such_command"}, Call{"plugin:window|title"}, Call{"plugin:opener|open_url"},
        Call{"plugin:app|identifier"}, Call{"plugin:__BRIDGE_CHANNEL__|fetch"},
        Call{"plugin:app|name", "main", "main", "https://shell.localhost/index.html"},
        Call{"plugin:opener|open_path", "main", "main", local, "Command plugin:opener|open_path not allowed by ACL"},
        Call{"plugin:app|set_app_theme", "main", "main", local, "Command plugin:app|set_app_theme not allowed by ACL"},
        // Keys are exact: the refusal names them as sent.
        Call{"plugin:opener|OPEN_URL", "main", "main", local, "Command plugin:opener|OPEN_URL not allowed by ACL"},
        Call{"plugin:opener", "main", "main", local, "Command plugin:opener not allowed by ACL"},
        Call{"plugin:opener|open_url ", "main", "main", local, "Command plugin:opener|open_url  not allowed by ACL"},
        Call{"plugin:opener|open_url|x", "main", "main", local, "Command plugin:opener|open_url|x not allowed by ACL"},
        // Not a service key, so a local application command: routing answers it.
        Call{"Plugin:opener|open_url"},
        // Another window: service commands refused, the application's own still run.
        Call{"plugin:window|title", "settings", "settings", local, "Command plugin:window|title not allowed by ACL"},
        Call{"plugin:window|title", "Main", "Main", local, "Command plugin:window|title not allowed by ACL"},
        Call{"greet", "settings", "settings"},
        // Not the shell's origin.
        Call{"plugin:app|name", "main", "main", "http://other.localhost/", "Command plugin:app|name not allowed by ACL"},
        Call{"plugin:app|name", "main", "main", "http://shell.localhost.evil.example/",
             "Command plugin:app|name not allowed by ACL"},
        Call{"greet", "main", "main", "http://shell.localhost:8080/", "Command greet not allowed by ACL"}),
    call_name);

TEST(ProgramDecision, OpenerReceivesItsGlobalScope) {
    AccessControl ac(quorvanta::generated::access_tables(), program_setup());
    auto scopes = decide(ac, Call{"plugin:opener|open_url"});
    ASSERT_TRUE(scopes);
    EXPECT_TRUE(scopes->command.empty());
    // The size is asserted before indexing, and both the count and the first entry depend on the
    // content and order of the generated scope.
    ASSERT_EQ(scopes->global.allow.size(), 4u);
    EXPECT_EQ(scopes->global.allow[0], (nlohmann::json{{"url", "mailto:*"}}));
    auto app = decide(ac, Call{"plugin:app|name"});
    ASSERT_TRUE(app);
    EXPECT_TRUE(app->global.allow.empty() && app->command.empty());
    EXPECT_TRUE(ac.global_scope("__app-acl__").allow.empty());
}

// Hand-made tables for what the program's grant does not use: denials,
// remote rules, webview patterns and command scopes.
AccessTables crafted() {
    // The fields are the optional scope id, the window patterns, the webview patterns and the
    // origin the entry applies to.
    const AccessEntry local_main{std::nullopt, {"main"}, {}, LocalOrigin{}};
    AccessTables t;
    // The window pattern "*" lets the rows use window "any", so only the URL decides:
    // app.trusted.example matches, while the bare trusted.example lacks the subdomain and plain
    // http has the wrong scheme.
    t.allowed["plugin:x|a"] = {local_main, {std::nullopt, {"*"}, {}, RemoteOrigin{"https://*.trusted.example/*"}}};
    // No row uses a window called "nothing", yet the call from bad.trusted.example is refused: the
    // denial's window pattern plays no part.
    t.denied["plugin:x|a"] = {{std::nullopt, {"nothing"}, {}, RemoteOrigin{"https://bad.trusted.example/*"}}};
    t.allowed["plugin:x|b"] = {local_main};
    t.denied["plugin:x|b"] = {{std::nullopt, {"main"}, {}, RemoteOrigin{"https://*"}}};
    // Either list is enough: window "other" with webview "panel-7" is admitted through the second,
    // window "main" with webview "anything" through the first.
    t.allowed["plugin:x|c"] = {{std::nullopt, {"main"}, {"panel-*"}, LocalOrigin{}}};
    t.allowed["plugin:x|d"] = {local_main};
    // Same rule for local callers: the denial names "elsewhere" but also refuses the call from
    // "main".
    t.denied["plugin:x|d"] = {{std::nullopt, {"elsewhere"}, {}, LocalOrigin{}}};
    // The slash is part of the pattern, so "tools/deep/nested" matches and plain "tools" does not.
    t.allowed["plugin:x|e"] = {{std::nullopt, {"tools/*"}, {}, LocalOrigin{}}};
    // The ids are deliberately out of numeric order, and one entry has none, so the tests can tell
    // table order from sorting by id.
    t.allowed["plugin:x|scoped"] = {{2, {"main"}, {}, LocalOrigin{}},
                                    {std::nullopt, {"*"}, {}, LocalOrigin{}},
                                    {1, {"ma*"}, {}, LocalOrigin{}},
                                    {3, {"other"}, {}, LocalOrigin{}}};
    // Has no effect until app_manifest is set; before that, a local call to "mine" is admitted
    // from any window.
    t.allowed["mine"] = {{std::nullopt, {"main"}, {}, LocalOrigin{}}};
    t.command_scopes[1] = {{nlohmann::json("one")}, {}};
    t.command_scopes[2] = {{nlohmann::json("two")}, {nlohmann::json("not-two")}};
    t.command_scopes[3] = {{nlohmann::json("three")}, {}};
    // Global scopes are keyed by the service part of the command, "x" for "plugin:x|scoped";
    // application commands such as "mine" receive the one under "__app-acl__".
    t.global_scopes["x"] = {{nlohmann::json("global")}, {}};
    t.global_scopes["__app-acl__"] = {{nlohmann::json("app")}, {}};
    return t;
}

class CraftedDecision : public ::testing::TestWithParam<Call> {};

TEST_P(CraftedDecision, Outcome) {
    static const AccessControl ac(crafted(), program_setup());
    expect_outcome(ac, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, CraftedDecision,
    ::testing::Values(
        // Remote rules follow their URL pattern; a denial needs only the origin to match.
        Call{"plugin:x|a", "any", "any", "https://app.trusted.example/page"},
        Call{"plugin:x|a", "any", "any", "https://bad.trusted.example/", "Command plugin:x|a not allowed by ACL"},
        Call{"plugin:x|a", "any", "any", "https://trusted.example/", "Command plugin:x|a not allowed by ACL"},
        Call{"plugin:x|a", "any", "any", "http://app.trusted.example/", "Command plugin:x|a not allowed by ACL"},
        Call{"plugin:x|a", "any", "any", "https://app.trusted.example.evil.test/", "Command plugin:x|a not allowed by ACL"},
        Call{"plugin:x|a"},
        // A denial of remote callers leaves local ones alone, and the reverse.
        Call{"plugin:x|b"},
        Call{"plugin:x|b", "main", "main", "https://app.trusted.example/", "Command plugin:x|b not allowed by ACL"},
        Call{"plugin:x|d", "main", "main", local, "Command plugin:x|d not allowed by ACL"},
        // Webview patterns admit on their own; patterns are case-sensitive globs, "*" crosses "/".
        Call{"plugin:x|c", "other", "panel-7"},
        Call{"plugin:x|c", "other", "Panel-7", local, "Command plugin:x|c not allowed by ACL"},
        Call{"plugin:x|c", "main", "anything"},
        Call{"plugin:x|e", "tools/deep/nested", "w"},
        Call{"plugin:x|e", "tools", "w", local, "Command plugin:x|e not allowed by ACL"},
        // With no app manifest, application commands of local callers skip the tables.
        Call{"mine", "elsewhere"},
        Call{"mine", "main", "main", "https://app.trusted.example/", "Command mine not allowed by ACL"}),
    call_name);

// Window "main" matches "main", "*" and "ma*". The "*" entry has no scope id and adds nothing,
// which leaves scopes 2 and 1 in table order.
TEST(CraftedDecision, CommandScopesFollowAdmittingEntriesInOrder) {
    AccessControl ac(crafted(), program_setup());
    auto scopes = decide(ac, Call{"plugin:x|scoped"});
    ASSERT_TRUE(scopes);
    ASSERT_EQ(scopes->command.size(), 2u);  // entries 2 and 1 admit "main"; 3 does not
    EXPECT_EQ(scopes->command[0].allow.at(0), "two");
    EXPECT_EQ(scopes->command[0].deny.at(0), "not-two");
    EXPECT_EQ(scopes->command[1].allow.at(0), "one");
    EXPECT_EQ(scopes->global.allow.at(0), "global");

    // Window "other" is admitted by the "*" entry and by the one with id 3, so a single command
    // scope comes back.
    auto other = decide(ac, Call{"plugin:x|scoped", "other", "other"});
    ASSERT_TRUE(other);
    ASSERT_EQ(other->command.size(), 1u);
    EXPECT_EQ(other->command[0].allow.at(0), "three");

    auto app = decide(ac, Call{"mine"});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->global.allow.at(0), "app");
}

// With a manifest, local application commands need a matching entry: "mine" is granted to window
// "main" only, and "greet" has no entry at all, so it is refused. The channel fetch has no entry
// either but is still admitted, even from another window.
TEST(CraftedDecision, AppManifestPutsApplicationCommandsThroughTheTables) {
    AccessTables t = crafted();
    t.app_manifest = true;
    AccessControl ac(std::move(t), program_setup());
    EXPECT_TRUE(decide(ac, Call{"mine"}));
    auto refused = decide(ac, Call{"mine", "elsewhere", "elsewhere"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Command mine not allowed by ACL");
    EXPECT_FALSE(decide(ac, Call{"greet"}));
    EXPECT_TRUE(decide(ac, Call{"plugin:__BRIDGE_CHANNEL__|fetch", "elsewhere", "elsewhere"}));
}

// Unlike the scope list of a decision, lookup keeps the entry without a scope id, so window "main"
// yields three entries here against two command scopes. A key with no entries gives an empty
// result.
TEST(CraftedDecision, LookupReturnsOnlyAdmittingEntries) {
    AccessControl ac(crafted(), program_setup());
    auto caller = ac.classify(*Url::parse(local));
    auto entries = ac.lookup("plugin:x|scoped", "main", "main", caller);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].scope_id, 2u);
    EXPECT_FALSE((*entries)[1].scope_id);
    EXPECT_EQ((*entries)[2].scope_id, 1u);
    EXPECT_FALSE(ac.lookup("plugin:x|missing", "main", "main", caller));
}

TEST(Texts, RefusalAndScopeFailure) {
    EXPECT_EQ(not_allowed_text("plugin:a|b"), "Command plugin:a|b not allowed by ACL");
    EXPECT_EQ(scope_error_text("missing field `url`"), "error deserializing scope: missing field `url`");
}

}  // namespace
