/*
 * Tests how a Content-Security-Policy is fitted to the page it is sent with. apply_csp replaces
 * each nonce placeholder in the HTML with a fresh number and adds those numbers, together with the
 * script hashes, to the matching directives. The table runs it directly with predictable nonces,
 * and the later tests go through serve_local_request, where the hashes come from the store. Header
 * and HTML must be used as a pair, since the nonces in one have to appear in the other.
 */
#include "assets/csp.hpp"

#include "assets/csp_placeholders.hpp"
#include "assets/local_origin.hpp"
#include "test_store.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quorvanta::assets {
namespace {

using testing::Files;
using testing::TestStore;
using testing::text_of;

// Hands out 101, 102, ... so every replaced placeholder is recognisable.
std::function<std::uint64_t()> counting_nonces() {
    // The counter lives in the lambda, so each call of counting_nonces starts again at 101;
    // mutable lets the lambda change it.
    return [n = std::uint64_t{100}]() mutable { return ++n; };
}

// Both script tags hold the same placeholder, yet each occurrence gets its own nonce. The doubled
// braces are how fmt writes literal ones.
const std::string page = fmt::format(
    "<script nonce=\"{0}\" src=\"/main.js\"></script><script nonce=\"{0}\">go()</script>"
    "<style nonce=\"{1}\">p{{}}</style>",
    script_nonce_placeholder, style_nonce_placeholder);

struct Case {
    std::string name;
    std::string policy;
    std::vector<std::string> script_hashes;
    // When false, header and HTML come back unchanged, with the placeholders still in the page.
    bool allow_modification;
    std::string header;
    std::string html;
};

class CspStep : public ::testing::TestWithParam<Case> {};

TEST_P(CspStep, FitsThePolicyToTheDocument) {
    const auto& c = GetParam();
    auto result = apply_csp(page, {c.policy, c.script_hashes, {}, c.allow_modification}, counting_nonces());
    EXPECT_EQ(result.header, c.header);
    EXPECT_EQ(result.html, c.html);
}

// The page after replacement: the scripts take 101 and 102, the style 103.
const std::string nonced =
    "<script nonce=\"101\" src=\"/main.js\"></script><script nonce=\"102\">go()</script>"
    "<style nonce=\"103\">p{}</style>";

// Additions go in a fixed order: 'self' if the directive lacks it, then nonces, then script
// hashes. A missing script-src or style-src starts from the sources of default-src and is appended
// at the end; without a default-src it starts from nothing, so style-src becomes 'self'
// 'nonce-103'. Names are lowercased, empty directives dropped, and of two with one name the first
// wins, so 'unsafe-eval' from the second script-src disappears.
INSTANTIATE_TEST_SUITE_P(
    Table, CspStep,
    ::testing::Values(
        Case{"nonces_and_hashes_appended",
             "default-src 'self'; script-src 'self' https://cdn.example; style-src 'self'",
             {"'sha256-AAA='"},
             true,
             "default-src 'self'; script-src 'self' https://cdn.example 'nonce-101' 'nonce-102' 'sha256-AAA='; "
             "style-src 'self' 'nonce-103'",
             nonced},
        Case{"self_added_when_missing",
             "script-src https://cdn.example;style-src 'unsafe-inline'",
             {},
             true,
             "script-src https://cdn.example 'self' 'nonce-101' 'nonce-102'; "
             "style-src 'unsafe-inline' 'self' 'nonce-103'",
             nonced},
        Case{"missing_directives_start_from_default_src",
             "default-src 'self' https://cdn.example; img-src *",
             {"'sha256-BBB='"},
             true,
             "default-src 'self' https://cdn.example; img-src *; "
             "script-src 'self' https://cdn.example 'nonce-101' 'nonce-102' 'sha256-BBB='; "
             "style-src 'self' https://cdn.example 'nonce-103'",
             nonced},
        Case{"whitespace_case_and_repeats_normalised",
             "  Script-Src\t'self'  ;; script-src 'unsafe-eval' ; object-src 'none' ",
             {},
             true,
             "script-src 'self' 'nonce-101' 'nonce-102'; object-src 'none'; style-src 'self' 'nonce-103'",
             nonced},
        Case{"modification_forbidden",
             "default-src 'self'",
             {"'sha256-AAA='"},
             false,
             "default-src 'self'",
             page}),
    [](const auto& info) { return info.param.name; });

// With no nonce and no hash to add, no script-src is created and not even 'self' is added, which
// would have loosened 'none'.
TEST(CspStep, NothingToAddLeavesTheDirectiveAlone) {
    auto result = apply_csp("<p>no scripts</p>", {"default-src 'none'", {}, {}, true}, counting_nonces());
    EXPECT_EQ(result.header, "default-src 'none'");
    EXPECT_EQ(result.html, "<p>no scripts</p>");
}

TEST(CspStep, LocalOriginSendsThePolicyOnlyWithHtml) {
    TestStore store(Files{{"/index.html", page}, {"/main.js", "go()"}}, {}, {"'sha256-MAIN='"},
                    {{"/index.html", {"'sha256-INLINE='"}}});
    LocalOriginSettings settings{"http://shell.localhost", {}, counting_nonces()};
    settings.security.csp = "default-src 'self'";

    auto html = serve_local_request(*store, settings, "shell://localhost/");
    // The store's global hash comes before the page's own inline hash, both after the nonces.
    EXPECT_EQ(html.headers.get("Content-Security-Policy"),
              "default-src 'self'; script-src 'self' 'nonce-101' 'nonce-102' 'sha256-MAIN=' 'sha256-INLINE='; "
              "style-src 'self' 'nonce-103'");
    EXPECT_EQ(text_of(html.body), nonced);
    // The policy is the last header, because it is known only once the HTML has been processed.
    EXPECT_EQ(html.headers.list().back().first, "Content-Security-Policy");

    auto script = serve_local_request(*store, settings, "shell://localhost/main.js");
    EXPECT_FALSE(script.headers.contains("Content-Security-Policy"));
    EXPECT_EQ(text_of(script.body), "go()");
}

TEST(CspStep, DefaultNoncesAreFreshDecimalNumbers) {
    TestStore store(Files{{"/index.html", page}});
    // The empty last member leaves the choice of nonces to the default source.
    LocalOriginSettings settings{"null", {}, {}};
    settings.security.csp = "script-src 'self'";
    auto first = text_of(serve_local_request(*store, settings, "shell://localhost/").body);
    auto second = text_of(serve_local_request(*store, settings, "shell://localhost/").body);
    EXPECT_EQ(first.find("__QUORVANTA"), std::string::npos);
    // The same file is served twice, so just the nonces can make the two bodies differ.
    EXPECT_NE(first, second);
    // Skips the 7 characters of nonce=" to reach the first digit.
    auto start = first.find("nonce=\"") + 7;
    auto nonce = first.substr(start, first.find('"', start) - start);
    EXPECT_FALSE(nonce.empty());
    EXPECT_LE(nonce.size(), 20u);  // at most 18446744073709551615
    EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
}

}  // namespace
}  // namespace quorvanta::assets
