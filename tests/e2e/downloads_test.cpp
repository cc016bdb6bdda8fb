// Downloads as a desktop program shows them: the shipped program on a virtual
// desktop, a session bus of the test's own with a stand-in notification
// server, dock and file manager, and a loopback stand-in for the hosted
// application offering a file.
#include "desktop_program.hpp"
#include "engine_harness.hpp"
#include "support/file_manager.hpp"
#include "support/launcher_listener.hpp"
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
using quorvanta::testing::LauncherListener;
using quorvanta::testing::SessionBus;
using quorvanta::testing::StandInFileManager;
using quorvanta::testing::StandInNotifications;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

// Takes one download from the click to the saved file, then uses two of the notice's actions. The
// order matters: the notice is awaited first, and the size of the file, the launcher's updates and
// the actions are checked after it.
TEST(Downloads, ShowProgressOnTheLauncherAndANoticeWhoseActionsShowTheFileAndTheProgram) {
    if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
    if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    TempFolder folder;
    SessionBus bus;
    ASSERT_EQ(bus.start(folder.path() / "bus"), "");
    auto notifications = StandInNotifications::start(bus.address);
    ASSERT_TRUE(notifications) << notifications.error();
    auto dock = LauncherListener::start(bus.address);
    ASSERT_TRUE(dock) << dock.error();
    auto files = StandInFileManager::start(bus.address);
    ASSERT_TRUE(files) << files.error();
    HttpServer hosted;
    hosted.serve_html("/", "<!doctype html><title>app</title><a id=file href='/report' download>report</a>");
    // The body's 2,000,000 bytes are checked against the saved file's size below. The header
    // supplies the name report.bin, which the path /report lacks.
    hosted.serve("/report", {200, "application/octet-stream", std::string(2'000'000, 'x'),
                             {{"Content-Disposition", "attachment; filename=\"report.bin\""}}});
    DesktopProgram program;
    ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address}}), "");
    ASSERT_TRUE(program.cdp->call("Page.navigate", {{"url", hosted.url("/")}}, program.session));
    // A finished navigate call doesn't mean a finished page. The element with id "file" is
    // reachable as window.file, so waiting for it as well makes sure the click below has a target.
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto done = program.cdp->evaluate(program.session, "document.readyState === 'complete' && !!window.file", 10s);
        if (done && *done == true) return true;
        return std::nullopt;
    }));
    // click() returns undefined; the comma makes the expression's value true.
    ASSERT_TRUE(program.cdp->evaluate(program.session, "file.click(), true"));

    // Picks the notice by its summary, so another one shown earlier doesn't get in the way.
    auto notice = wait_for<StandInNotifications::Notification>(
        [&]() -> std::optional<StandInNotifications::Notification> {
            for (const auto& shown : (*notifications)->shown())
                if (shown.summary == "Download complete") return shown;
            return std::nullopt;
        });
    ASSERT_TRUE(notice) << "no notice of the download";
    EXPECT_EQ(notice->app_name, "Quorvanta");
    EXPECT_EQ(notice->desktop_entry.value_or(""), "quorvanta");
    EXPECT_EQ(notice->body, "report.bin");
    // The list is flat, each action's key followed by its label: here three pairs, with the keys
    // default, open and show.
    EXPECT_EQ(notice->actions,
              (std::vector<std::string>{"default", "Show", "open", "Open", "show", "Show in folder"}));
    const fs::path saved = folder.path() / "home" / "Downloads" / "report.bin";
    EXPECT_EQ(fs::file_size(saved), 2'000'000u);

    // The launcher showed the download under way, and shows nothing once it is done.
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto updates = (*dock)->updates();
        // Both halves are needed: a hidden last update alone would also fit a download that never
        // showed progress, and a visible one alone would fit a bar that never went away.
        if (!updates.empty() && !updates.back().progress_visible &&
            std::ranges::any_of(updates, [](const auto& u) { return u.progress_visible; }))
            return true;
        return std::nullopt;
    })) << (*dock)->updates().size() << " launcher updates";

    (*notifications)->invoke_action(notice->id, "show");
    auto shown = wait_for<std::vector<std::vector<std::string>>>(
        [&]() -> std::optional<std::vector<std::vector<std::string>>> {
            auto calls = (*files)->shown();
            if (calls.empty()) return std::nullopt;
            return calls;
        });
    ASSERT_TRUE(shown) << "the file manager was never asked";
    EXPECT_EQ(shown->front(), (std::vector<std::string>{"file://" + saved.string()}));

    // A click on the notice itself brings the program's window to the front.
    auto& display = *program.desktop.display;
    const auto other = display.make_window("another program");
    // Another window has to be in front first, or the wait below could succeed without the click
    // doing anything.
    ASSERT_TRUE(program.bring_to_front(other));
    (*notifications)->invoke_action(notice->id, "default");
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (display.active_window() == program.window) return true;
        return std::nullopt;
    })) << "the program's window stayed behind";
    // A page that still computes 42 shows the program is running and answering. On a failed call
    // value_or gives a null Json, which fails the comparison.
    EXPECT_EQ(program.cdp->evaluate(program.session, "6 * 7").value_or(Json()), 42);
}

}  // namespace

namespace {

// Closing the window while a download runs: the engine asks, inside the
// window, whether to go on downloading; its default keeps the program and the
// download, and opens no browser page (the engine would show its downloads page).
TEST(Downloads, ClosingTheWindowDuringOneAsksAndItsDefaultKeepsTheProgramWithNoBrowserPage) {
    if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
    if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
    TempFolder folder;
    SessionBus bus;
    ASSERT_EQ(bus.start(folder.path() / "bus"), "");
    auto dock = LauncherListener::start(bus.address);
    ASSERT_TRUE(dock) << dock.error();
    HttpServer hosted;
    // The page records its own loss of focus in window.blurred. The flag is never reset, so
    // polling can't miss a short blur.
    hosted.serve_html("/", "<!doctype html><title>app</title><a id=file href='/report' download>report</a>"
                           "<script>addEventListener('blur', () => { window.blurred = true; });</script>");
    HttpServer::Response endless{200, "application/octet-stream", std::string(100'000, 'x'),
                                 {{"Content-Disposition", "attachment; filename=\"report.bin\""}}};
    // The download must still be running when the window is asked to close and when the last
    // launcher update is read at the end.
    endless.unfinished = true;
    hosted.serve("/report", endless);
    DesktopProgram program;
    ASSERT_EQ(program.start(QUORVANTA_PATH, folder.path(), {{"DBUS_SESSION_BUS_ADDRESS", bus.address}}), "");
    ASSERT_TRUE(program.cdp->call("Page.navigate", {{"url", hosted.url("/")}}, program.session));
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto done = program.cdp->evaluate(program.session, "document.readyState === 'complete' && !!window.file", 10s);
        if (done && *done == true) return true;
        return std::nullopt;
    }));
    // The page needs the keyboard before the question appears, since a page without focus has none
    // to lose and would fire no blur.
    ASSERT_TRUE(program.bring_to_front());
    ASSERT_TRUE(program.cdp->evaluate(program.session, "file.click(), true"));
    // Closing waits until the launcher shows progress; a close sent sooner could come before the
    // download and raise no question.
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        auto updates = (*dock)->updates();
        if (!updates.empty() && updates.back().progress_visible) return true;
        return std::nullopt;
    })) << "the download never showed on the launcher";

    auto& display = *program.desktop.display;
    ASSERT_TRUE(display.request_close(program.window));
    // The question takes the keyboard from the page.
    ASSERT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (program.cdp->evaluate(program.session, "window.blurred === true").value_or(Json()) == true) return true;
        return std::nullopt;
    })) << "no question came";
    // Return goes out only after the blur was seen, so it reaches the question and takes its
    // default instead of landing in the page.
    ASSERT_TRUE(program.keyboard->press({"Return"}));
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (program.cdp->evaluate(program.session, "document.hasFocus()").value_or(Json()) == true) return true;
        return std::nullopt;
    })) << "the page never got the keyboard back";
    // Comparing the whole list covers both outcomes: a browser page would add a second window, and
    // a closed program would leave its own missing.
    EXPECT_EQ(program.mapped_windows(), std::vector<unsigned long>{program.window});
    EXPECT_TRUE((*dock)->updates().back().progress_visible) << "the download ended";
    EXPECT_EQ(program.cdp->evaluate(program.session, "6 * 7").value_or(Json()), 42);
}

}  // namespace
