// The engine's own prompts as a user meets them: the shipped program on a
// virtual display with openbox and a session bus of the test's own with a
// stand-in notification server, a loopback stand-in for the hosted
// application. A prompt's way to a browser page (a notification's Settings
// action) opens no browser window or page, and the program goes on.
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "support/notification_server.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::SessionBus;
using quorvanta::testing::StandInNotifications;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

class EnginePrompt : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
        if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_EQ(bus.start(folder.path() / "bus"), "");
        auto server = StandInNotifications::start(bus.address);
        ASSERT_TRUE(server) << server.error();
        notifications = std::move(*server);
        hosted.serve_html("/", "<!doctype html><title>app</title><p>app");
        ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address}}), "");
        ASSERT_TRUE(program.cdp->call("Target.setDiscoverTargets", {{"discover", true}}));
    }

    bool show(const std::string& url) {
        if (!program.cdp->call("Page.navigate", {{"url", url}}, program.session)) return false;
        return wait_for<bool>([&]() -> std::optional<bool> {
                   auto done = program.cdp->evaluate(program.session,
                                                     "document.readyState === 'complete' && location.href", 10s);
                   if (done && *done == url) return true;
                   return std::nullopt;
               }).has_value();
    }

    std::vector<std::string> other_pages() {
        std::vector<std::string> urls;
        if (auto found = program.cdp->call("Target.getTargets"))
            for (const auto& info : found->value("targetInfos", std::vector<Json>{}))
                if (info.value("type", "") == "page" && info.value("targetId", "") != program.target)
                    urls.push_back(info.value("url", ""));
        return urls;
    }

    // Declared in the order they may go: the program first, the bus and the folder last.
    TempFolder folder;
    SessionBus bus;
    std::unique_ptr<StandInNotifications> notifications;
    HttpServer hosted;
    DesktopProgram program;
};

// The desktop attributes a notification by its desktop-entry hint: the
// program's installed entry, not the engine's.
TEST_F(EnginePrompt, ANotificationNamesTheProgramsDesktopEntryAndAClickOnItBringsTheProgramForward) {
    const std::string app = hosted.url("/");
    ASSERT_TRUE(show(app));
    ASSERT_TRUE(program.cdp->call("Browser.grantPermissions",
                                  {{"permissions", {"notifications"}}, {"origin", app.substr(0, app.size() - 1)}}));
    ASSERT_TRUE(program.cdp->evaluate(program.session, "new Notification('New message'), true"));
    auto shown = wait_for<StandInNotifications::Notification>(
        [&]() -> std::optional<StandInNotifications::Notification> {
            auto all = notifications->shown();
            if (all.empty()) return std::nullopt;
            return all.front();
        });
    ASSERT_TRUE(shown) << "the notification never reached the desktop";
    EXPECT_EQ(shown->desktop_entry.value_or("(none)"), fs::path(QUORVANTA_DESKTOP_ENTRY).stem().string());
    EXPECT_EQ(shown->summary, "New message");

    // A click on it brings the program's window to the front.
    auto& display = *program.desktop.display;
    const auto other = display.make_window("another program");
    ASSERT_TRUE(program.bring_to_front(other));
    notifications->invoke_action(shown->id, "default");
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (display.active_window() == program.window) return true;
        return std::nullopt;
    })) << "the program's window stayed behind; actions " << ::testing::PrintToString(shown->actions);
}

TEST_F(EnginePrompt, ANotificationsSettingsActionOpensNoBrowserPage) {
    const std::string app = hosted.url("/");
    ASSERT_TRUE(show(app));
    const std::string origin = app.substr(0, app.size() - 1);
    ASSERT_TRUE(program.cdp->call("Browser.grantPermissions", {{"permissions", {"notifications"}}, {"origin", origin}}));
    const auto before = program.mapped_windows();
    ASSERT_TRUE(program.cdp->evaluate(program.session, "new Notification('New message', { body: 'from the app' }), true"));
    auto shown = wait_for<StandInNotifications::Notification>(
        [&]() -> std::optional<StandInNotifications::Notification> {
            auto all = notifications->shown();
            if (all.empty()) return std::nullopt;
            return all.front();
        });
    ASSERT_TRUE(shown) << "the notification never reached the desktop";
    // The engine offers its settings page as the action "settings".
    ASSERT_NE(std::ranges::find(shown->actions, "settings"), shown->actions.end())
        << ::testing::PrintToString(shown->actions);

    program.cdp->clear_events();
    notifications->invoke_action(shown->id, "settings");
    auto made = program.cdp->wait_for_event(
        [](const auto& event) {
            return event.method == "Target.targetCreated" &&
                   event.params["targetInfo"].value("url", "").starts_with("chrome://settings");
        },
        15s);
    EXPECT_TRUE(made) << "the action opened no settings page: " << (made ? "" : made.error());
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (other_pages().empty() && program.mapped_windows() == before) return true;
        return std::nullopt;
    }, 10s)) << ::testing::PrintToString(other_pages());
    EXPECT_EQ(program.cdp->evaluate(program.session, "location.href").value_or(Json()), app);
}

}  // namespace

namespace {

// The engine's own dialogs (about its profile, say) open owned by no window;
// the program ties them to its window, so that the window manager keeps them
// above it. A dialog of the engine's process stands in for them.
TEST(EngineDialog, IsKeptAboveTheProgramsWindow) {
    if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
    TempFolder folder;
    DesktopProgram program;
    ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path()), "");
    auto& display = *program.desktop.display;
    const auto dialog = display.make_dialog_of(program.engine, "Profile error occurred");
    auto owner = wait_for<unsigned long>([&]() -> std::optional<unsigned long> {
        auto transient = display.property(dialog, "WM_TRANSIENT_FOR");
        if (!transient || transient->longs.empty()) return std::nullopt;
        return transient->longs.front();
    });
    ASSERT_TRUE(owner) << "the dialog was left to itself";
    EXPECT_EQ(*owner, program.window);

    // A click on the program's window does not bury it.
    ASSERT_TRUE(program.bring_to_front());
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto stack = display.stacking();
        auto window = std::ranges::find(stack, program.window);
        auto above = std::ranges::find(stack, dialog);
        if (window != stack.end() && above != stack.end() && above > window) return true;
        return std::nullopt;
    })) << ::testing::PrintToString(display.stacking());

    // A dialog of another program's is none of the program's business.
    const auto foreign = display.make_dialog_of(program.engine + 100000, "another program's");
    EXPECT_EQ(program.cdp->evaluate(program.session, "6 * 7").value_or(Json()), 42);
    auto transient = display.property(foreign, "WM_TRANSIENT_FOR");
    EXPECT_TRUE(!transient || transient->longs.empty());
}

}  // namespace
