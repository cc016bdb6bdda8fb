// A desktop with a global menu bar: a stand-in com.canonical.AppMenu.Registrar
// on a session bus of the test's own, a virtual display with openbox, and the
// built program started on it as a user starts it. Raw Chromium, started the
// way the program starts its engine, registers its whole browser menu there;
// the program's windows register none.
#include "automation.hpp"
#include "desktop_program.hpp"
#include "chromium/engine_command_line.hpp"
#include "processes.hpp"
#include "program_process.hpp"
#include "support/appmenu_registrar.hpp"
#include "virtual_desktop.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using casement::testing::processes_in_group;
using quorvanta::testing::child_running;
using quorvanta::testing::connect_automation;
using quorvanta::testing::engine_child;
using quorvanta::testing::environment_value;
using quorvanta::testing::page_past_placeholder;
using quorvanta::testing::SessionBus;
using quorvanta::testing::Spawned;
using quorvanta::testing::StandInRegistrar;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
using quorvanta::testing::VirtualDesktop;
using quorvanta::testing::XDisplay;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* chromium = "/usr/lib/chromium/chromium";

bool contains(const std::vector<std::uint32_t>& pids, pid_t pid) {
    return std::find(pids.begin(), pids.end(), static_cast<std::uint32_t>(pid)) != pids.end();
}

// A session bus of the test's own, and a virtual display with openbox running on it.
class GlobalMenu : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = VirtualDesktop::missing_tool()) GTEST_SKIP() << *missing;
        for (const char* tool : {"/usr/bin/dbus-daemon", chromium})
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
        ASSERT_EQ(bus.start(folder.path() / "bus"), "");
        bus_address = bus.address;
        auto started = StandInRegistrar::start(bus_address);
        ASSERT_TRUE(started) << started.error();
        registrar = std::move(*started);

        const auto desktop_started = desktop.start(folder.path());
        ASSERT_EQ(desktop_started, "");
    }

    std::map<std::string, std::string> environment(const fs::path& home) const {
        auto env = desktop.display_environment();
        env.insert({{"HOME", home.string()},
                    {"XDG_DATA_HOME", (home / "data").string()},
                    {"DBUS_SESSION_BUS_ADDRESS", bus_address}});
        return env;
    }

    // The engine's top-level windows once one is mapped and managed (openbox
    // has given it WM_STATE NormalState).
    std::vector<unsigned long> mapped_windows(pid_t engine_group) const {
        return wait_for<std::vector<unsigned long>>([&]() -> std::optional<std::vector<unsigned long>> {
                   auto windows = desktop.display->client_windows(processes_in_group(engine_group));
                   for (auto w : windows)
                       if (auto state = desktop.display->property(w, "WM_STATE"); state && !state->longs.empty() &&
                                                                            state->longs[0] == 1)
                           return windows;
                   return std::nullopt;
               }).value_or(std::vector<unsigned long>{});
    }

    // Waits until the page's document has loaded.
    static bool page_loaded(quorvanta::testing::CdpClient& cdp, const std::string& target_id) {
        auto session = cdp.attach(target_id);
        if (!session) return false;
        return wait_for<bool>([&]() -> std::optional<bool> {
                   auto complete = cdp.evaluate(*session, "document.readyState === 'complete'", std::chrono::seconds(5));
                   if (complete && *complete == true) return true;
                   return std::nullopt;
               })
            .has_value();
    }

    TempFolder folder;
    SessionBus bus;
    std::string bus_address;
    std::unique_ptr<StandInRegistrar> registrar;
    VirtualDesktop desktop;
};

// The "before": raw Chromium with the program's own plumbing switches (a
// DevTools port in place of the pipe) registers its window's menu, and the
// stand-in reads the browser's menu back from it.
TEST_F(GlobalMenu, RawChromiumRegistersItsBrowserMenuForItsWindow) {
    const fs::path home = folder.path() / "raw";
    casement::chromium::EngineLaunch launch;
    launch.executable = chromium;
    launch.profile_folder = (home / "profile").string();
    launch.as_root = ::geteuid() == 0;
    launch.automation = true;
    launch.window_class = "Quorvanta";
    std::vector<std::string> argv;
    for (auto& arg : casement::chromium::engine_command_line(launch))
        if (arg != "--remote-debugging-pipe") argv.push_back(arg);
    fs::create_directories(home);
    Spawned raw(argv, environment(home), home);
    std::shared_ptr<void> kill_group(nullptr, [group = raw.pid()](void*) { ::kill(-group, SIGKILL); });

    const auto windows = mapped_windows(raw.pid());
    ASSERT_EQ(windows.size(), 1u) << raw.err();
    auto cdp = connect_automation(home / "profile");
    ASSERT_TRUE(cdp) << cdp.error();
    auto targets = (*cdp)->call("Target.getTargets");
    ASSERT_TRUE(targets) << targets.error();
    std::string page;
    for (const auto& info : (*targets)["targetInfos"])
        if (info.value("type", std::string{}) == "page") page = info.value("targetId", std::string{});
    ASSERT_TRUE(page_loaded(**cdp, page));
    // The same bound the program gets below: by now the registration is in.
    ASSERT_TRUE(registrar->round_trip()) << "the stand-in registrar does not answer";

    const auto registrations = registrar->registrations();
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations.front().window, windows.front()) << "registered for another window";
    auto labels = registrar->menu_labels(registrations.front());
    ASSERT_TRUE(labels) << labels.error();
    for (const char* item : {"  New _Incognito window", "  _Extensions", "  _Developer tools", "  Add profile…"})
        EXPECT_NE(std::find_if(labels->begin(), labels->end(),
                               [&](const std::string& label) { return label.ends_with(item); }),
                  labels->end())
            << "the browser menu lacks " << item;
}

// The program on the same desktop: once its window is mapped and its page
// has loaded (later than the raw engine's registration above), the stand-in
// has answered a round trip and has seen no registration; the engine is on
// the bus all the same, through the program.
TEST_F(GlobalMenu, ProgramRegistersNoMenuForAnyOfItsWindows) {
    const fs::path home = folder.path() / "home";
    fs::create_directories(home);
    auto env = environment(home);
    env["CASEMENT_WEBVIEW_AUTOMATION"] = "true";
    Spawned program({fs::canonical(QUORVANTA_PATH).string()}, env, home);
    auto engine = wait_for<pid_t>([&] { return engine_child(program.pid()); });
    ASSERT_TRUE(engine) << "no engine: " << program.err();
    std::shared_ptr<void> kill_engine(nullptr, [group = *engine](void*) { ::kill(-group, SIGKILL); });

    const auto windows = mapped_windows(*engine);
    ASSERT_EQ(windows.size(), 1u) << program.err();
    EXPECT_EQ(desktop.display->window_class(windows.front()), "Quorvanta");
    auto cdp = connect_automation(home / "data" / "com.kemra.quorvanta");
    ASSERT_TRUE(cdp) << cdp.error();
    auto target = page_past_placeholder(**cdp);
    ASSERT_TRUE(target) << "the window never went to its start address";
    ASSERT_TRUE(page_loaded(**cdp, target->value("targetId", std::string{})));
    // The engine writes the page's title as the caption; the program puts its own back.
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (desktop.display->window_name(windows.front()) == "Quorvanta") return true;
        return std::nullopt;
    })) << "the caption is " << desktop.display->window_name(windows.front()).value_or("(none)");
    ASSERT_TRUE(registrar->round_trip()) << "the stand-in registrar does not answer";

    EXPECT_TRUE(registrar->registrations().empty()) << "a menu was registered for window "
                                                    << registrar->registrations().front().window;
    // The engine's connection is the program's: every engine connection goes through it.
    const auto connected = registrar->connected_processes();
    EXPECT_TRUE(contains(connected, program.pid())) << "the engine is not on the session bus";
    for (pid_t pid : processes_in_group(*engine))
        EXPECT_FALSE(contains(connected, pid)) << "engine process " << pid << " reached the bus directly";
}

}  // namespace
