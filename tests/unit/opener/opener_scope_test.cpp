/*
 * Checks which URLs and paths the opener's scope lets through, from single rules up to whole
 * decisions. Scope entries start as JSON in a CallScopes, decode_call_scopes turns them into typed
 * URL and path entries, and url_admitted or path_admitted then judges a target together with the
 * program asked for. A missing program is a case of its own and not an empty name. Each test
 * builds its own scopes, so none depends on another's order.
 */
#include "opener/opener_scope.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace quorvanta::opener;
using quorvanta::bridge::CallScopes;
using quorvanta::bridge::ScopeSet;

using With = std::optional<std::string>;

// One `app` value against one requested program; `with` is nullopt when the call names none.
struct RuleCase {
    const char* name;
    json app;  // discarded: key absent
    With with;
    bool accepted;
};

class AppRuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(AppRuleTest, Accepts) {
    const auto& c = GetParam();
    // An absent key is passed as a null pointer, a key holding JSON null as a pointer to that
    // value. The table expects the same rule from both.
    auto rule = AppRule::decode(c.app.is_discarded() ? nullptr : &c.app);
    ASSERT_TRUE(rule.has_value()) << rule.error();
    EXPECT_EQ(rule->accepts(c.with), c.accepted);
}

// A discarded value differs from JSON null, so the table can hold both an absent key and a null
// one.
const json absent = json(json::value_t::discarded);

// Absent and null accept only a call that names no program; true accepts both kinds of call, false
// neither. A string needs the very same name: another case, a mere prefix or no program at all is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, AppRuleTest,
    testing::Values(RuleCase{"absent_no_program", absent, std::nullopt, true},
                    RuleCase{"absent_program", absent, "firefox", false},
                    RuleCase{"null_no_program", nullptr, std::nullopt, true},
                    RuleCase{"null_in_app_browser", nullptr, "inAppBrowser", false},
                    RuleCase{"true_no_program", true, std::nullopt, true},
                    RuleCase{"true_program", true, "anything", true},
                    RuleCase{"false_no_program", false, std::nullopt, false},
                    RuleCase{"false_program", false, "firefox", false},
                    RuleCase{"named_same", "firefox", "firefox", true},
                    RuleCase{"named_case_differs", "firefox", "Firefox", false},
                    RuleCase{"named_no_program", "firefox", std::nullopt, false},
                    RuleCase{"named_prefix", "fire", "firefox", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppRule, OtherValuesDoNotDecode) {
    for (const json& bad : {json(1), json::array(), json::object()}) {
        EXPECT_FALSE(AppRule::decode(&bad).has_value()) << bad.dump();
    }
}

struct DecodeCase {
    const char* name;
    json value;
    // The alternative that decoding must yield, or `fails` for an error with a text.
    enum { url, path, fails } form;
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, PicksTheForm) {
    const auto& c = GetParam();
    auto entry = decode_scope_entry(c.value);
    switch (c.form) {
    case DecodeCase::url:
        ASSERT_TRUE(entry.has_value()) << entry.error();
        EXPECT_TRUE(std::holds_alternative<UrlEntry>(*entry));
        break;
    case DecodeCase::path:
        ASSERT_TRUE(entry.has_value()) << entry.error();
        EXPECT_TRUE(std::holds_alternative<PathEntry>(*entry));
        break;
    case DecodeCase::fails:
        ASSERT_FALSE(entry.has_value());
        EXPECT_FALSE(entry.error().empty());
        break;
    }
}

// `url` is tried first and wins when both keys are good. A `url` that is no string does not end
// the matter: {url: 3, path: "/y"} becomes a path entry. A wrong `app` fails the entry even when
// its `url` is good.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    testing::Values(DecodeCase{"url", {{"url", "https://*"}}, DecodeCase::url},
                    DecodeCase{"url_with_app", {{"url", "x"}, {"app", "firefox"}}, DecodeCase::url},
                    DecodeCase{"url_before_path", {{"url", "x"}, {"path", "/y"}}, DecodeCase::url},
                    DecodeCase{"path", {{"path", "/tmp/*"}, {"app", true}}, DecodeCase::path},
                    DecodeCase{"bad_url_falls_to_path", {{"url", 3}, {"path", "/y"}}, DecodeCase::path},
                    DecodeCase{"neither", {{"host", "x"}}, DecodeCase::fails},
                    DecodeCase{"bad_app", {{"url", "x"}, {"app", 5}}, DecodeCase::fails},
                    DecodeCase{"not_object", json("https://*"), DecodeCase::fails}),
    [](const auto& info) { return std::string(info.param.name); });

// One bad entry fails the whole call scope: the first entry here is valid, the number 42 is not.
TEST(DecodeCallScopes, FailureCarriesThePrefix) {
    CallScopes scopes;
    scopes.global.allow = {{{"url", "https://*"}}, json(42)};
    auto got = decode_call_scopes(scopes);
    ASSERT_FALSE(got.has_value());
    // rfind from position 0 can match only at the start, so 0 means that the text begins with the
    // prefix.
    EXPECT_EQ(got.error().rfind("error deserializing scope: ", 0), 0u) << got.error();
}

// The program's own scope data: four URL entries with the default rule.
CallScopes program_scopes() {
    CallScopes scopes;
    // No entry has an `app`, so these admit only calls that name no program.
    scopes.global.allow = {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    return scopes;
}

struct UrlCase {
    const char* name;
    const char* url;
    With with;
    bool admitted;
};

class ProgramUrlScopeTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ProgramUrlScopeTest, Admits) {
    const auto& c = GetParam();
    auto scope = decode_call_scopes(program_scopes());
    ASSERT_TRUE(scope.has_value());
    EXPECT_EQ(url_admitted(*scope, c.url, c.with), c.admitted) << c.url;
}

// The star runs across slashes, query and fragment, while the text before it must match exactly
// from the first character: a capital in the scheme or a leading space is enough to be refused.
// The two cases with a program use a URL that the scope allows, so there the program alone
// decides.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramUrlScopeTest,
    testing::Values(UrlCase{"https_with_query_and_fragment", "https://example.com/a/b?q=1&r=2#f", std::nullopt, true},
                    UrlCase{"http_with_port", "http://localhost:8080/", std::nullopt, true},
                    UrlCase{"mailto", "mailto:someone@example.com", std::nullopt, true},
                    UrlCase{"tel", "tel:+4912345", std::nullopt, true},
                    UrlCase{"capital_scheme", "HTTPS://example.com/", std::nullopt, false},
                    UrlCase{"mixed_case_scheme", "Https://example.com/", std::nullopt, false},
                    UrlCase{"file", "file:///etc/passwd", std::nullopt, false},
                    UrlCase{"ftp", "ftp://example.com/", std::nullopt, false},
                    UrlCase{"leading_space", " https://example.com/", std::nullopt, false},
                    UrlCase{"no_slashes_after_scheme", "https:example.com", std::nullopt, false},
                    UrlCase{"with_a_program", "https://example.com/", "firefox", false},
                    UrlCase{"with_in_app_browser", "https://example.com/", "inAppBrowser", false},
                    UrlCase{"empty", "", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Global and command scopes count together: a command's deny overrides a global allow, and a
// command's allow adds a scheme that the global list lacks.
TEST(UrlScope, DenyWinsOverAllowAndCommandScopesJoin) {
    CallScopes scopes = program_scopes();
    // A ScopeSet lists allow first, then deny: this one only denies, the next only allows.
    scopes.command.push_back(ScopeSet{{}, {{{"url", "https://evil.example/*"}}}});
    scopes.command.push_back(ScopeSet{{{{"url", "ssh://*"}, {"app", true}}}, {}});
    auto scope = decode_call_scopes(scopes);
    ASSERT_TRUE(scope.has_value());
    EXPECT_FALSE(url_admitted(*scope, "https://evil.example/x", std::nullopt));
    EXPECT_TRUE(url_admitted(*scope, "https://good.example/x", std::nullopt));
    EXPECT_TRUE(url_admitted(*scope, "ssh://host", "term"));
}

// For URLs a deny entry has a program rule too. This one has no `app`, so it bans the call without
// a program, while the one with firefox gets past it and is admitted by the allow entry.
TEST(UrlScope, DenyEntryBansOnlyWhenItsRuleAcceptsTheProgram) {
    CallScopes scopes;
    scopes.global.allow = {{{"url", "https://*"}, {"app", true}}};
    scopes.global.deny = {{{"url", "https://evil.example/*"}}};
    auto scope = decode_call_scopes(scopes);
    ASSERT_TRUE(scope.has_value());
    EXPECT_FALSE(url_admitted(*scope, "https://evil.example/x", std::nullopt));
    EXPECT_TRUE(url_admitted(*scope, "https://evil.example/x", "firefox"));
}

// The pattern and the rule would accept anything, so the refusal can only come from the entry
// being one for paths.
TEST(UrlScope, PathEntriesNeverMatchUrls) {
    CallScopes scopes;
    scopes.global.allow = {{{"path", "*"}, {"app", true}}};
    auto scope = decode_call_scopes(scopes);
    ASSERT_TRUE(scope.has_value());
    EXPECT_FALSE(url_admitted(*scope, "https://example.com/", std::nullopt));
}

struct PathCase {
    const char* name;
    std::vector<json> allow;
    std::vector<json> deny;
    const char* path;
    With with;
    bool admitted;
};

class PathScopeTest : public testing::TestWithParam<PathCase> {};

// Both lists go into the global scope; the command scopes stay empty.
TEST_P(PathScopeTest, Admits) {
    const auto& c = GetParam();
    CallScopes scopes;
    scopes.global.allow = c.allow;
    scopes.global.deny = c.deny;
    auto scope = decode_call_scopes(scopes);
    ASSERT_TRUE(scope.has_value()) << scope.error();
    EXPECT_EQ(path_admitted(*scope, c.path, c.with), c.admitted);
}

// A path needs a matching allow entry, so an empty scope refuses. Unlike for URLs, a matching deny
// entry bans whatever its rule says: /tmp/x is refused for vi although the deny entry's `app` is
// false and accepts no program.
INSTANTIATE_TEST_SUITE_P(
    Table, PathScopeTest,
    testing::Values(
        PathCase{"no_entries", {}, {}, "/tmp/a", std::nullopt, false},
        PathCase{"url_entries_ignored", {{{"url", "*"}}}, {}, "/tmp/a", std::nullopt, false},
        PathCase{"allowed", {{{"path", "/tmp/*"}}}, {}, "/tmp/a", std::nullopt, true},
        PathCase{"denied", {{{"path", "/tmp/*"}}}, {{{"path", "/tmp/secret*"}}}, "/tmp/secret.txt", std::nullopt,
                 false},
        PathCase{"deny_ignores_program", {{{"path", "/tmp/*"}, {"app", true}}}, {{{"path", "/tmp/x"}, {"app", false}}},
                 "/tmp/x", "vi", false},
        PathCase{"program_not_accepted", {{{"path", "/tmp/*"}}}, {}, "/tmp/a", "vi", false},
        // Any allow entry's rule may accept the program, not only the matching one.
        PathCase{"program_from_other_entry", {{{"path", "/tmp/*"}}, {{"path", "/srv/*"}, {"app", "vi"}}}, {}, "/tmp/a",
                 "vi", true},
        PathCase{"case_sensitive", {{{"path", "/tmp/*"}}}, {}, "/TMP/a", std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The target appears as it was given, without quotes or a change of case: the path "a b" keeps its
// bare space. " with " and the program follow only when one was named.
TEST(Refusals, ExactTexts) {
    EXPECT_EQ(url_refusal("HTTPS://x/", std::nullopt), "Not allowed to open url HTTPS://x/");
    EXPECT_EQ(url_refusal("https://x/", "inAppBrowser"), "Not allowed to open url https://x/ with inAppBrowser");
    EXPECT_EQ(path_refusal("/etc/passwd", std::nullopt), "Not allowed to open path /etc/passwd");
    EXPECT_EQ(path_refusal("a b", "vi"), "Not allowed to open path a b with vi");
}

}  // namespace
