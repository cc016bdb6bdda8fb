// The engine's own prompts as a user meets them: the shipped program on a
// virtual display with openbox and a session bus of the test's own with a
// stand-in notification server, a loopback stand-in for the hosted
// application. A prompt's way to a browser page (a notification's Settings
// action) opens no browser window or page, and the program goes on.
#include "automation.hpp"
#include "engine_harness.hpp"
#include "processes.hpp"
#include "program_process.hpp"
#include "support/notification_server.hpp"
#include "virtual_desktop.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::CdpClient;
using quorvanta::testing::connect_automation;
using quorvanta::testing::engine_child;
using quorvanta::testing::Json;
using quorvanta::testing::Spawned;
using quorvanta::testing::StandInNotifications;
using quorvanta::testing::TempFolder;
using quorvanta::testing::VirtualDesktop;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

class EnginePrompt : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = VirtualDesktop::missing_tool()) GTEST_SKIP() << *missing;
        if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        const auto& root = folder.path();
        fs::create_directories(root / "bus");
        bus = std::make_unique<Spawned>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"},
            std::map<std::string, std::string>{{"HOME", root.string()}}, root / "bus");
        auto address = wait_for<std::string>([&]() -> std::optional<std::string> {
            std::istringstream lines(bus->out());
            std::string line;
            if (std::getline(lines, line) && lines.good()) return line;
            return std::nullopt;
        });
        ASSERT_TRUE(address) << "no session bus: " << bus->err();
        auto server = StandInNotifications::start(*address);
        ASSERT_TRUE(server) << server.error();
        notifications = std::move(*server);
        ASSERT_EQ(desktop.start(root), "");
        hosted.serve_html("/", "<!doctype html><title>app</title><p>app");

        const auto home = root / "home";
        const auto runtime = root / "runtime";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        fs::create_directories(root / "program");
        auto environment = desktop.display_environment();
        environment.insert({{"HOME", home.string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"XDG_RUNTIME_DIR", runtime.string()},
                            {"DBUS_SESSION_BUS_ADDRESS", *address},
                            {"CASEMENT_WEBVIEW_AUTOMATION", "true"}});
        program = std::make_unique<Spawned>(std::vector<std::string>{fs::canonical(QUORVANTA_PATH).string()},
                                            environment, root / "program");
        auto started = wait_for<pid_t>([&] { return engine_child(program->pid()); });
        ASSERT_TRUE(started) << "no engine: " << program->err();
        engine = *started;
        auto client = connect_automation(home / "data" / "com.kemra.quorvanta");
        ASSERT_TRUE(client) << client.error();
        cdp = std::move(*client);
        auto page = quorvanta::testing::page_past_placeholder(*cdp);
        ASSERT_TRUE(page) << "the window never left its first document";
        target = page->value("targetId", "");
        auto attached = cdp->attach(target);
        ASSERT_TRUE(attached) << attached.error();
        session = *attached;
        ASSERT_TRUE(cdp->call("Target.setDiscoverTargets", {{"discover", true}}));
    }

    void TearDown() override {
        if (engine > 0) ::kill(-engine, SIGKILL);
    }

    bool show(const std::string& url) {
        if (!cdp->call("Page.navigate", {{"url", url}}, session)) return false;
        return wait_for<bool>([&]() -> std::optional<bool> {
                   auto done = cdp->evaluate(session, "document.readyState === 'complete' && location.href", 10s);
                   if (done && *done == url) return true;
                   return std::nullopt;
               }).has_value();
    }

    std::vector<std::string> other_pages() {
        std::vector<std::string> urls;
        if (auto found = cdp->call("Target.getTargets"))
            for (const auto& info : found->value("targetInfos", std::vector<Json>{}))
                if (info.value("type", "") == "page" && info.value("targetId", "") != target)
                    urls.push_back(info.value("url", ""));
        return urls;
    }

    std::vector<unsigned long> mapped_windows() {
        auto pids = casement::testing::processes_in_group(engine);
        pids.push_back(program->pid());
        std::vector<unsigned long> mapped;
        for (auto window : desktop.display->client_windows(pids))
            if (auto state = desktop.display->property(window, "WM_STATE"); state && !state->longs.empty() &&
                                                                            state->longs[0] == 1)
                mapped.push_back(window);
        return mapped;
    }

    TempFolder folder;
    std::unique_ptr<Spawned> bus;
    std::unique_ptr<StandInNotifications> notifications;
    VirtualDesktop desktop;
    HttpServer hosted;
    std::unique_ptr<Spawned> program;
    std::unique_ptr<CdpClient> cdp;
    pid_t engine = -1;
    std::string target, session;
};

TEST_F(EnginePrompt, ANotificationsSettingsActionOpensNoBrowserPage) {
    const std::string app = hosted.url("/");
    ASSERT_TRUE(show(app));
    const std::string origin = app.substr(0, app.size() - 1);
    ASSERT_TRUE(cdp->call("Browser.grantPermissions", {{"permissions", {"notifications"}}, {"origin", origin}}));
    const auto before = mapped_windows();
    ASSERT_TRUE(cdp->evaluate(session, "new Notification('New message', { body: 'from the app' }), true"));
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

    cdp->clear_events();
    notifications->invoke_action(shown->id, "settings");
    auto made = cdp->wait_for_event(
        [](const auto& event) {
            return event.method == "Target.targetCreated" &&
                   event.params["targetInfo"].value("url", "").starts_with("chrome://settings");
        },
        15s);
    EXPECT_TRUE(made) << "the action opened no settings page: " << (made ? "" : made.error());
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (other_pages().empty() && mapped_windows() == before) return true;
        return std::nullopt;
    }, 10s)) << ::testing::PrintToString(other_pages());
    EXPECT_EQ(cdp->evaluate(session, "location.href").value_or(Json()), app);
}

}  // namespace
