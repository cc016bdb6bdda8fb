// Which page URLs count as the shell's own (local) callers.
#include "bridge/access/access_control.hpp"
#include "support/test_name.hpp"

#include <gtest/gtest.h>

using namespace quorvanta::bridge::access;
using quorvanta::support::Url;

namespace {

// Checks which page URLs are classified as local, first over a table with three private schemes
// registered, then with a base URL set and with the local scheme renamed. Every URL is parsed
// before it is classified, so the rules are tested on parsed parts and not on raw text. The table
// also checks the other half of the result: a remote origin carries its page URL, a local one
// carries none.
struct Case {
    const char* url;
    bool local;
    const char* why;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.url << " (" << c.why << ")"; }

class Classify : public ::testing::TestWithParam<Case> {};

TEST_P(Classify, ProgramSetup) {
    OriginSetup setup;
    // Each name here makes its .localhost host local over http and https: asset.localhost passes,
    // while other.localhost, which is not in the list, does not.
    setup.private_schemes = {"shell", "ipc", "asset"};
    const Case& c = GetParam();
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << url.error();
    CallerOrigin origin = classify_caller(*url, setup);
    EXPECT_EQ(origin.local, c.local);
    // Remote callers carry their page URL for the URL-pattern rules.
    EXPECT_EQ(origin.page_url.has_value(), !c.local);
    // The check above reports a mismatch without ending the test, so the URL is tested again
    // before it is dereferenced.
    if (origin.page_url) {
        EXPECT_EQ(origin.page_url->serialize(), url->serialize());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, Classify,
    ::testing::Values(
        Case{"http://shell.localhost/", true, "local origin"},
        Case{"http://shell.localhost/deep/page.html?q=1#top", true, "any path"},
        Case{"https://shell.localhost/", true, "https form"},
        Case{"HTTP://SHELL.LOCALHOST/", true, "scheme and host compare case-insensitively"},
        Case{"http://shell.localhost:80/", true, "default port written out"},
        Case{"https://shell.localhost:443/", true, "default port written out, https"},
        Case{"http://ipc.localhost/", true, "another registered private scheme"},
        Case{"https://asset.localhost/x", true, "another registered private scheme, https"},
        Case{"http://user:pw@shell.localhost/", false, "user info: never the program's own address"},
        Case{"http://a@ipc.localhost/", false, "user info on another registered private scheme"},
        Case{"http://:pw@shell.localhost/", false, "a password alone"},
        Case{"http://shell.localhost:8080/", false, "other port: some local server, not the shell"},
        Case{"https://shell.localhost:80/", false, "port 80 is not https's default"},
        Case{"http://shell.localhost.evil.example/", false, "look-alike: suffix"},
        Case{"http://evilshell.localhost/", false, "look-alike: prefix"},
        Case{"http://a.shell.localhost/", false, "subdomain of the local origin"},
        Case{"http://shell.localhost@evil.example/", false, "look-alike: userinfo"},
        Case{"http://shell.localhost./", false, "trailing dot"},
        Case{"http://other.localhost/", false, "unregistered name"},
        Case{"http://.localhost/", false, "empty name"},
        Case{"http://localhost/", false, "plain localhost"},
        Case{"http://127.0.0.1/", false, "loopback address"},
        Case{"ws://shell.localhost/", false, "other scheme"},
        Case{"file:///home/user/shell.localhost/index.html", false, "file"},
        Case{"https://app.quorvanta.example/", false, "the hosted application"},
        Case{"https://shell.localhost.quorvanta.example/", false, "look-alike on the hosted domain"}),
    [](const auto& info) { return quorvanta::testing::test_name(info.param.why); });

TEST(Classify, BaseUrlComparesSchemeHostAndPort) {
    OriginSetup setup;
    setup.base_url = *Url::parse("http://localhost:5173/");
    struct {
        const char* url;
        bool local;
    } cases[] = {
        {"http://localhost:5173/", true},   {"http://localhost:5173/x/y", true}, {"http://localhost:5174/", false},
        {"https://localhost:5173/", false}, {"http://127.0.0.1:5173/", false},  {"http://shell.localhost/", true},
        {"http://a@localhost:5173/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_caller(*Url::parse(c.url), setup).local, c.local) << c.url;
}

// Setting the local scheme replaces the default and does not add to it, so shell.localhost turns
// remote once the name is "app".
TEST(Classify, OtherLocalSchemeName) {
    OriginSetup setup;
    setup.local_scheme = "app";
    EXPECT_TRUE(classify_caller(*Url::parse("http://app.localhost/"), setup).local);
    EXPECT_FALSE(classify_caller(*Url::parse("http://shell.localhost/"), setup).local);
}

}  // namespace
