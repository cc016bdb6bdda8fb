// The unread badge as a user's desktop shows it: the shipped program on a
// virtual desktop, a session bus of the test's own with a stand-in dock that
// hears the Unity launcher entry, and a loopback stand-in for the hosted
// application calling navigator.setAppBadge and clearAppBadge.
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "support/launcher_listener.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::LauncherListener;
using quorvanta::testing::SessionBus;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

constexpr const char* program_entry = "application://quorvanta.desktop";

class AppBadge : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
        if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_EQ(bus.start(folder.path() / "bus"), "");
        auto listening = LauncherListener::start(bus.address);
        ASSERT_TRUE(listening) << listening.error();
        dock = std::move(*listening);
        hosted.serve_html("/", "<!doctype html><title>app</title><p>app");
        ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address}}), "");
        ASSERT_TRUE(program.cdp->call("Page.navigate", {{"url", hosted.url("/")}}, program.session));
        ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            auto done = program.cdp->evaluate(program.session,
                                              "document.readyState === 'complete' && location.pathname", 10s);
            if (done && *done == "/") return true;
            return std::nullopt;
        }));
    }

    std::expected<Json, std::string> eval(const std::string& expression) {
        return program.cdp->evaluate(program.session, expression);
    }

    // The dock's latest update, once it is the one expected.
    bool dock_shows(std::int64_t count, bool count_visible, bool urgent) {
        return wait_for<bool>([&]() -> std::optional<bool> {
                   auto updates = dock->updates();
                   if (updates.empty()) return std::nullopt;
                   const auto& last = updates.back();
                   if (last.app_uri == program_entry && last.count == count && last.count_visible == count_visible &&
                       last.urgent == urgent)
                       return true;
                   return std::nullopt;
               })
            .has_value();
    }

    // Declared in the order they may go: the program first, the bus and the folder last.
    TempFolder folder;
    SessionBus bus;
    std::unique_ptr<LauncherListener> dock;
    HttpServer hosted;
    DesktopProgram program;
};

TEST_F(AppBadge, TheDocksBadgeFollowsThePage) {
    const struct {
        const char* call;
        std::int64_t count;
        bool count_visible, urgent;
    } steps[] = {
        {"navigator.setAppBadge(3)", 3, true, false},
        {"navigator.setAppBadge(12.7)", 12, true, false},
        {"navigator.setAppBadge(0)", 0, false, false},
        {"navigator.setAppBadge()", 0, false, true},
        {"navigator.setAppBadge(5)", 5, true, false},
        {"navigator.clearAppBadge()", 0, false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.call);
        // The page's own promise still resolves.
        EXPECT_EQ(eval(std::string(step.call) + ".then(() => 'resolved')").value_or(Json()), "resolved");
        EXPECT_TRUE(dock_shows(step.count, step.count_visible, step.urgent));
    }
}

TEST_F(AppBadge, WhatTheEngineRefusesAndWhatFramesSetNeverReachTheDock) {
    ASSERT_TRUE(eval("navigator.setAppBadge(4)"));
    ASSERT_TRUE(dock_shows(4, true, false));
    const auto before = dock->updates().size();
    // The engine's own checks stay: a negative count is a TypeError.
    EXPECT_EQ(eval("navigator.setAppBadge(-1).then(() => 'resolved', (e) => e.name)").value_or(Json()), "TypeError");
    // A frame's document is not the window's.
    EXPECT_EQ(eval("new Promise((resolve) => { const frame = document.createElement('iframe');"
                   " frame.onload = () => frame.contentWindow.navigator.setAppBadge(7).then("
                   "   () => resolve('resolved'), (e) => resolve(e.name));"
                   " document.body.append(frame); })")
                  .value_or(Json()),
              "resolved");
    // A later badge of the window's own goes through, so the ones above have had their time.
    ASSERT_TRUE(eval("navigator.setAppBadge(9)"));
    ASSERT_TRUE(dock_shows(9, true, false));
    const auto updates = dock->updates();
    for (auto i = before; i < updates.size(); ++i) EXPECT_NE(updates[i].count, 7) << "a frame's badge reached the dock";
    EXPECT_EQ(updates.size(), before + 1);
}

// A hosted page setting its badge in a loop: the dock hears at most about one
// update per tenth of a second, ending at the page's last value, and the
// program stays responsive.
TEST_F(AppBadge, AFloodOfBadgesReachesTheDockBounded) {
    const auto start = std::chrono::steady_clock::now();
    const auto before = dock->updates().size();
    EXPECT_EQ(eval("(async () => { for (let i = 1; i <= 10000; i++) await navigator.setAppBadge(i); return true; })()")
                  .value_or(Json()),
              true);
    EXPECT_TRUE(dock_shows(10000, true, false));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const auto heard = dock->updates().size() - before;
    EXPECT_LE(heard, static_cast<std::size_t>(elapsed.count() / 100 + 2)) << heard << " updates in " << elapsed.count()
                                                                          << " ms";
    EXPECT_EQ(eval("6 * 7").value_or(Json()), 42);
}

}  // namespace
