// The Win32 backend's pieces that run without the engine: the event loop on
// the thread's message loop, the engine's language and switches, the origin
// of a message's sender and the missing-runtime text.
#include "private_scheme.hpp"
#include "win32/download_progress.hpp"
#include "win32/missing_runtime.hpp"
#include "win32/ui_language.hpp"
#include "win32/webview2_environment.hpp"
#include "win32/webview2_view.hpp"

#include <casement/event_loop.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Posting may start before run does, so the tasks must be kept until the loop takes them. The quit
// task is posted last by the same thread; in posting order it can end the loop only after all 1000
// numbers are in.
TEST(MessageLoop, TasksFromOtherThreadsWakeItAndRunInOrder) {
    casement::EventLoop loop;
    // Needs no lock: the tasks append on the thread that calls run, and the checks read it after
    // run has returned.
    std::vector<int> ran;
    std::thread poster([&] {
        for (int i = 0; i < 1000; ++i) loop.post([&ran, i] { ran.push_back(i); });
        loop.post([&] { loop.quit(7); });
    });
    EXPECT_EQ(loop.run(), 7);
    poster.join();
    ASSERT_EQ(ran.size(), 1000u);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(ran[i], i);
}

TEST(MessageLoop, DelayedTasksRunByDeadlineWhileWindowMessagesFlow) {
    casement::EventLoop loop;
    std::vector<std::string> ran;
    bool on_loop = false;
    // Posted before the shorter delay, so running in order of posting would give "late" ahead of
    // "early". It also quits the loop, which makes it the last task that must run.
    loop.post_after(60ms, [&] {
        ran.push_back("late");
        loop.quit(0);
    });
    loop.post_after(20ms, [&] { ran.push_back("early"); });
    loop.post([&] {
        // Taken inside a task, because the answer of interest is the one given while the loop is
        // running on this thread.
        on_loop = loop.on_loop_thread();
        // A message for a window of this thread is dispatched beside the tasks.
        ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
        ran.push_back("now");
    });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_TRUE(on_loop);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "early", "late"}));
}

TEST(MessageLoop, QuitFromAnotherThreadEndsRunAndLaterTasksAreDropped) {
    casement::EventLoop loop;
    // The second thread is started by a task, so quit arrives while run is already at work, and
    // from a thread other than the loop's.
    std::thread quitter([&] { loop.post([&] { std::thread([&] { loop.quit(3); }).detach(); }); });
    EXPECT_EQ(loop.run(), 3);
    quitter.join();
    bool ran = false;
    // Nothing runs the loop again, so this also shows that post does not run a task on the spot
    // once the loop has ended.
    loop.post([&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(EngineLanguage, IsTheLocaleNameOfTheUserUiLanguage) {
    wchar_t expected[LOCALE_NAME_MAX_LENGTH] = {};
    // The returned length counts the terminating null, so a result above 1 means a name that is
    // not empty.
    ASSERT_GT(::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), expected,
                                 LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES),
              1);
    EXPECT_EQ(casement::win32::user_ui_language(), std::wstring(expected));
}

TEST(EngineSwitches, AreTheConfiguredOnesJoinedWithAutomationOnlyWhenAsked) {
    using casement::win32::browser_arguments_text;
    // The debugging switch appears only when the second argument is true, and after the configured
    // ones. An argument with a space is quoted so that the engine does not split it, and no
    // arguments give an empty text, not a lone space.
    const std::vector<std::string> configured{"--enable-features=PasswordManager"};
    EXPECT_EQ(browser_arguments_text(configured, false), L"--enable-features=PasswordManager");
    EXPECT_EQ(browser_arguments_text(configured, true), L"--enable-features=PasswordManager --remote-debugging-port=0");
    EXPECT_EQ(browser_arguments_text({"--a", "with space"}, false), L"--a \"with space\"");
    EXPECT_EQ(browser_arguments_text({}, false), L"");
}

// The engine takes its arguments as one command line: the resolver rules,
// which hold spaces and commas, must reach it as one argument.
TEST(EngineSwitches, ThePrivateHostsAreKeptOffTheNetworkInOneArgument) {
    using casement::win32::browser_arguments_text;
    // Each host yields two rules, one with a trailing dot, because that spelling names the same
    // host. Two hosts therefore make four rules, joined by commas in a single quoted switch after
    // the caller's own.
    const auto arguments = casement::with_private_hosts_unresolvable({"--lang=de"}, {"ipc", "shell"});
    EXPECT_EQ(browser_arguments_text(arguments, false),
              L"--lang=de \"--host-resolver-rules=MAP ipc.localhost ~NOTFOUND, MAP ipc.localhost. ~NOTFOUND, "
              L"MAP shell.localhost ~NOTFOUND, MAP shell.localhost. ~NOTFOUND\"");
}

TEST(EngineSwitches, TheLoaderReportsAMissingRuntimeAsFileNotFound) {
    EXPECT_TRUE(casement::win32::means_runtime_missing(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    // Other failures must not count as a missing runtime, or the user would be told to install
    // something that is already there.
    EXPECT_FALSE(casement::win32::means_runtime_missing(E_FAIL));
}

TEST(MessageSender, OriginOfThePageUrl) {
    // An origin is scheme, host and port: the host is lowercased, the port kept if given, and user
    // name, password, path, query and fragment are dropped. A URL without a host, the empty one
    // included, gives the text "null".
    const std::pair<const char*, const char*> cases[] = {
        {"https://App.Example:8443/a/b?c#d", "https://app.example:8443"},
        {"http://shell.localhost/index.html", "http://shell.localhost"},
        {"https://user:pw@host.example/", "https://host.example"},
        {"about:blank", "null"},
        {"data:text/html,hi", "null"},
        {"", "null"},
    };
    for (const auto& [url, origin] : cases) EXPECT_EQ(casement::win32::origin_of(url), origin) << url;
}

TEST(DownloadProgress, OneShareOfTheBytesWhoseSizeIsKnown) {
    using casement::win32::DownloadBytes;
    struct Case {
        const char* name;
        std::vector<DownloadBytes> downloads;
        std::optional<double> share;
    };
    // The share is total received over total announced, not a mean of shares: 100 of 100 and 0 of
    // 300 give 100/400 = 0.25. A download of unknown size (-1) is left out on both sides, so 500
    // of -1 beside 30 of 60 gives 0.5. The result is capped at 1, and a total of zero gives 0
    // without dividing. No value at all means that there is no download.
    const Case cases[] = {
        {"no download", {}, std::nullopt},
        {"one, half", {{50, 100}}, 0.5},
        {"two, by their bytes", {{100, 100}, {0, 300}}, 0.25},
        {"a size not known yet", {{500, -1}}, 0.0},
        {"a size not known beside a known one", {{500, -1}, {30, 60}}, 0.5},
        {"more received than announced", {{150, 100}}, 1.0},
        {"empty files", {{0, 0}}, 0.0},
    };
    // Comparing doubles exactly works here because every expected share has an exact binary form.
    for (const auto& c : cases) EXPECT_EQ(casement::win32::downloads_share(c.downloads), c.share) << c.name;
}

// The address stands twice, as the target and as the visible text, in the markup that Windows task
// dialogs use for links.
TEST(MissingRuntime, DialogTextIsThreeParagraphsWithTheLink) {
    EXPECT_EQ(casement::win32::missing_runtime_content(),
              L"Could not find the WebView2 Runtime.\n\n"
              L"Make sure it is installed or download it from "
              L"<A HREF=\"https://developer.microsoft.com/microsoft-edge/webview2/\">"
              L"https://developer.microsoft.com/microsoft-edge/webview2/</A>\n\n"
              L"You may have it installed on another user account, but it is not available for this one.\n");
}

}  // namespace
