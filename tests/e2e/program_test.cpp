// The real program under a virtual display: arguments ignored, the engine's
// command line, window class and profile folder, and a close from the window
// manager ending everything with status 0; without a display, a clear fatal error.
#include "processes.hpp"
#include "program_process.hpp"
#include "automation.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::processes_in_group;
using quorvanta::testing::child_running;
using quorvanta::testing::command_line;
using quorvanta::testing::engine_child;
using quorvanta::testing::environment_value;
using quorvanta::testing::Spawned;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

struct CloseCase {
    const char* name;
    bool after_start_address;  // else as soon as the window is mapped, while its setup may still run
};

// Names, not bytes, in test listings.
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class Program : public ::testing::TestWithParam<CloseCase> {};

TEST_P(Program, StartsTheEngineAndEndsWithStatusZeroWhenTheWindowIsClosed) {
    const fs::path xvfb_run = "/usr/bin/xvfb-run";
    if (!fs::exists(xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    const fs::path program = fs::canonical(QUORVANTA_PATH);
    TempFolder folder;
    const fs::path home = folder.path() / "home", data = folder.path() / "data";
    fs::create_directories(home);
    fs::create_directories(data);

    // Arguments are ignored: these must change nothing. After the start
    // address, the page is watched over the automation port.
    std::map<std::string, std::string> env{{"HOME", home.string()}, {"XDG_DATA_HOME", data.string()}};
    if (GetParam().after_start_address) env["CASEMENT_WEBVIEW_AUTOMATION"] = "true";
    Spawned run({xvfb_run.string(), "-a", "-s", "-screen 0 1920x1080x24", program.string(), "--foo", "bar", "-x"}, env,
                folder.path());
    ASSERT_TRUE(run.spawned());

    auto shell = wait_for<pid_t>([&] { return child_running(run.pid(), program); });
    ASSERT_TRUE(shell) << run.err();
    auto engine = wait_for<pid_t>([&] { return engine_child(*shell); });
    ASSERT_TRUE(engine) << run.err();
    // Whatever happens below, the engine's group goes with the test.
    std::shared_ptr<void> kill_engine(nullptr, [group = *engine](void*) { ::kill(-group, SIGKILL); });

    // The configured switch and the documented plumbing, in the order the backend passes them, and nothing else.
    const fs::path profile = data / "com.kemra.quorvanta";
    std::vector<std::string> expected{"--remote-debugging-pipe"};
    if (GetParam().after_start_address) expected.emplace_back("--remote-debugging-port=0");
    expected.insert(expected.end(), {"--user-data-dir=" + profile.string(),
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--test-type"});
    if (::geteuid() == 0) expected.emplace_back("--no-sandbox");
    // The private hosts never reach the network (the engine resolves *.localhost to loopback).
    expected.insert(expected.end(), {"--ozone-platform=x11", "--class=Quorvanta", "--enable-features=PasswordManager",
                                     "--host-resolver-rules=MAP ipc.localhost ~NOTFOUND, MAP ipc.localhost. ~NOTFOUND, "
                                     "MAP shell.localhost ~NOTFOUND, MAP shell.localhost. ~NOTFOUND",
                                     "--disable-blink-features=AutomationControlled", "--disable-features=MediaRouter",
                                     "--app=data:text/html,"});
    auto args = command_line(*engine);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), expected);

    struct stat info {};
    ASSERT_EQ(::stat(profile.c_str(), &info), 0) << profile;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Closed the way a window manager closes it.
    auto display_name = environment_value(*shell, "DISPLAY");
    auto xauthority = environment_value(*shell, "XAUTHORITY");
    ASSERT_TRUE(display_name && xauthority);
    auto display = quorvanta::testing::XDisplay::open(*display_name, *xauthority);
    ASSERT_TRUE(display) << "cannot open " << *display_name;
    auto window = wait_for<unsigned long>([&] { return display->closable_window(processes_in_group(*engine)); });
    ASSERT_TRUE(window) << "no closable engine window on " << *display_name;
    // The class desktops match to the entry's StartupWMClass.
    EXPECT_EQ(display->window_class(*window), "Quorvanta");
    EXPECT_NE(quorvanta::testing::read_file(QUORVANTA_DESKTOP_ENTRY).find("\nStartupWMClass=Quorvanta\n"), std::string::npos);
    if (GetParam().after_start_address) {
        // The caption is the program's whatever the page, so the page is asked directly.
        auto cdp = quorvanta::testing::connect_automation(profile);
        ASSERT_TRUE(cdp) << cdp.error();
        ASSERT_TRUE(quorvanta::testing::page_past_placeholder(**cdp)) << "the window never left its blank document";
    }
    ASSERT_TRUE(display->request_close(*window));

    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (processes_in_group(*engine).empty()) return true;
        return std::nullopt;
    }))
        << "engine processes left";
}

INSTANTIATE_TEST_SUITE_P(Closed, Program,
                         ::testing::Values(CloseCase{"AsSoonAsMapped", false}, CloseCase{"AfterStartAddress", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a display the engine could only fail with an exit status of its own:
// the program says why instead, before starting it.
TEST(ProgramWithoutDisplay, EndsWithAFatalErrorNamingTheDisplay) {
    TempFolder folder;
    // Spawned passes on no DISPLAY of the test's own.
    Spawned run({fs::canonical(QUORVANTA_PATH).string()},
                {{"HOME", folder.path().string()}, {"XDG_DATA_HOME", folder.path().string()}}, folder.path());
    ASSERT_TRUE(run.spawned());
    EXPECT_EQ(run.wait_exit(), 101);
    EXPECT_EQ(run.err(),
              "casement: fatal error: Failed to setup app: cannot open a window: no X display (the DISPLAY environment "
              "variable is not set); start the program from a desktop session\n");
    EXPECT_EQ(run.out(), "");
}

}  // namespace
