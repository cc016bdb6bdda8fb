// Access decisions for real pages: the hosted application (a loopback page),
// the local origin and look-alike hosts, with the program's own
// generated tables and the bridge attached as the shell attaches it.
#include "bridge/attach.hpp"
#include "context/generated_parts.hpp"
#include "context/shell_context.hpp"
#include "engine_harness.hpp"
#include "lib/command_table.hpp"
#include "services/builtin_services.hpp"

#include <gtest/gtest.h>

namespace quorvanta::bridge {
namespace {

using casement::testing::Engine;
using casement::testing::HttpServer;
using casement::testing::Window;
using nlohmann::json;

class AccessEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        context->config.identifier = "com.kemra.quorvanta";
        context->product.name = "quorvanta";
        auto access = std::make_shared<const access::AccessControl>(
            generated::access_tables(), access::OriginSetup{"shell", std::nullopt, {"shell", "ipc"}});
        bridge = std::make_shared<Bridge>(CallToken::generate(), access, lib::command_table);
        for (auto& service : services::builtin_services()) {
            service->setup(ServiceHost{context, Engine::shared().app().loop(), Engine::shared().app().workers()});
            bridge->add_service(std::move(service));
        }
        server.serve_html("/", "<!doctype html><title>hosted</title><p>hosted application</p>");
    }

    // Opens url in window "main" with the bridge attached; the shell scheme
    // serves a small stand-in local page.
    std::unique_ptr<Window> open(const std::string& url) {
        auto setup = casement::testing::setup_for(url);
        setup.schemes["shell"] = [](casement::SchemeRequest, casement::SchemeResponder responder) {
            const std::string html = "<!doctype html><title>local</title><p>local page</p>";
            responder.respond({200, {{"Content-Type", "text/html"}}, {html.begin(), html.end()}});
        };
        BridgeAttachOptions options{"main", false, false, {}, &Engine::shared().app().loop()};
        auto slot = attach_bridge(setup, bridge, options);
        auto window = Engine::shared().open(std::move(setup));
        EXPECT_TRUE(window) << window.error().message;
        if (!window) return nullptr;
        slot->bind((*window)->view().shared());
        EXPECT_TRUE((*window)->wait_for_load());
        return std::move(*window);
    }

    // Calls a command from the page; {"ok": value} or {"error": value}.
    static json call(Window& window, const std::string& command, const json& args = json::object()) {
        auto result = window.eval("window.__SHELL_INTERNALS__.callCommand(" + json(command).dump() + ", " +
                                  args.dump() + ").then(ok => ({ok}), error => ({error}))");
        EXPECT_TRUE(result) << result.error().message;
        return result ? *result : json();
    }

    std::shared_ptr<context::ShellContext> context = std::make_shared<context::ShellContext>();
    std::shared_ptr<Bridge> bridge;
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
    EXPECT_TRUE(page->close());
}

TEST_F(AccessEngineTest, LocalOriginRunsGreetAndAppCommands) {
    auto page = open("http://shell.localhost/");
    ASSERT_TRUE(page);
    const json greet = call(*page, "greet", {{"name", "Ada"}});
    ASSERT_TRUE(greet.contains("ok")) << greet.dump();
    EXPECT_TRUE(greet["ok"].get<std::string>().starts_with("Hello, Ada! You've been greeted from ")) << greet.dump();
    EXPECT_EQ(call(*page, "plugin:app|identifier"), (json{{"ok", "com.kemra.quorvanta"}}));
    EXPECT_EQ(call(*page, "plugin:app|name"), (json{{"ok", "quorvanta"}}));
    // Admitted, but not implemented on this engine.
    EXPECT_EQ(call(*page, "plugin:window|title"), (json{{"error", "Command title not found"}}));
    EXPECT_EQ(call(*page, "plugin:opener|open_path", {{"path", "/"}}),
              (json{{"error", "Command plugin:opener|open_path not allowed by ACL"}}));
    EXPECT_EQ(call(*page, "plugin:app|IDENTIFIER"), (json{{"error", "Command plugin:app|IDENTIFIER not allowed by ACL"}}));
    EXPECT_TRUE(page->close());
}

TEST_F(AccessEngineTest, LookAlikeHostsAreRemote) {
    // *.localhost names reach the loopback server when the shell does not serve them.
    for (const std::string host : {"shell.localhost", "evilshell.localhost", "shell.localhost.localhost"}) {
        const std::string url = server.url("/", host);
        auto page = open(url);
        ASSERT_TRUE(page) << url;
        EXPECT_EQ(call(*page, "plugin:app|identifier"),
                  (json{{"error", "Command plugin:app|identifier not allowed by ACL"}}))
            << url;
        EXPECT_EQ(call(*page, "greet", {{"name", "x"}}), (json{{"error", "Command greet not allowed by ACL"}})) << url;
        EXPECT_TRUE(page->close());
    }
}

}  // namespace
}  // namespace quorvanta::bridge
