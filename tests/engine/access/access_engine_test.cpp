// Access decisions for real pages: the hosted application (a loopback page),
// the local origin and look-alike hosts, made by the program itself with its
// own generated tables.
#include "engine_harness.hpp"
#include "running_shell.hpp"

#include <gtest/gtest.h>

namespace quorvanta::bridge {
namespace {

using casement::testing::HttpServer;
using casement::testing::Window;
using nlohmann::json;

class AccessEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shell = quorvanta::testing::RunningShell::start({}).release(); }
    static void TearDownTestSuite() {
        delete shell;
        shell = nullptr;
    }

    void SetUp() override {
        server.serve_html("/", "<!doctype html><title>hosted</title><p>hosted application</p>");
    }

    // Shows address (a local path or a URL) in the program's main window, in a fresh document.
    Window* open(const std::string& address) {
        if (!shell || !shell->show(address)) return nullptr;
        return &shell->window();
    }

    // Calls a command from the page; {"ok": value} or {"error": value}.
    static json call(Window& window, const std::string& command, const json& args = json::object()) {
        auto result = window.eval("window.__SHELL_INTERNALS__.callCommand(" + json(command).dump() + ", " +
                                  args.dump() + ").then(ok => ({ok}), error => ({error}))");
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : json();
    }

    static inline quorvanta::testing::RunningShell* shell = nullptr;  // one run of the program for the suite
    HttpServer server;
};

TEST_F(AccessEngineTest, HostedApplicationIsRefusedButMayFetchChannelData) {
    auto page = open(server.url("/"));
    ASSERT_TRUE(page);
    const json greet = call(*page, "greet", {{"name", "x"}});
    EXPECT_EQ(greet, (json{{"error", "Command greet not allowed by ACL"}}));
    EXPECT_EQ(call(*page, "plugin:opener|open_url", {{"url", "https://example.com/"}}),
              (json{{"error", "Command plugin:opener|open_url not allowed by ACL"}}));
    EXPECT_EQ(call(*page, "plugin:window|title"), (json{{"error", "Command plugin:window|title not allowed by ACL"}}));
    EXPECT_EQ(call(*page, "plugin:app|identifier"),
              (json{{"error", "Command plugin:app|identifier not allowed by ACL"}}));
    // Past access control, the fetch fails only for want of a channel id.
    EXPECT_EQ(call(*page, "plugin:__BRIDGE_CHANNEL__|fetch", nullptr), (json{{"error", "missing channel id header"}}));
}

TEST_F(AccessEngineTest, LocalOriginRunsGreetAndAppCommands) {
    auto page = open("/");
    ASSERT_TRUE(page);
    const json greet = call(*page, "greet", {{"name", "Ada"}});
    ASSERT_TRUE(greet.contains("ok")) << greet.dump();
    EXPECT_TRUE(greet["ok"].get<std::string>().starts_with("Hello, Ada! You've been greeted from ")) << greet.dump();
    EXPECT_EQ(call(*page, "plugin:app|identifier"), (json{{"ok", "com.kemra.quorvanta"}}));
    EXPECT_EQ(call(*page, "plugin:app|name"), (json{{"ok", "quorvanta"}}));
    EXPECT_EQ(call(*page, "plugin:window|title"), (json{{"ok", "Quorvanta"}}));
    EXPECT_EQ(call(*page, "plugin:path|basename", {{"path", "/a"}}), (json{{"ok", "a"}}));
    EXPECT_EQ(call(*page, "plugin:opener|open_path", {{"path", "/"}}),
              (json{{"error", "Command plugin:opener|open_path not allowed by ACL"}}));
    EXPECT_EQ(call(*page, "plugin:app|IDENTIFIER"), (json{{"error", "Command plugin:app|IDENTIFIER not allowed by ACL"}}));
}

TEST_F(AccessEngineTest, LookAlikeHostsAreRemote) {
    // *.localhost names reach the loopback server when the shell does not
    // serve them (its own never do, in any form).
    for (const std::string host : {"x.shell.localhost", "evilshell.localhost", "shell.localhost.localhost"}) {
        const std::string url = server.url("/", host);
        auto page = open(url);
        ASSERT_TRUE(page) << url;
        EXPECT_EQ(call(*page, "plugin:app|identifier"),
                  (json{{"error", "Command plugin:app|identifier not allowed by ACL"}}))
            << url;
        EXPECT_EQ(call(*page, "greet", {{"name", "x"}}), (json{{"error", "Command greet not allowed by ACL"}})) << url;
    }
}

}  // namespace
}  // namespace quorvanta::bridge
