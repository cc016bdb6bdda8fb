// The clean end Windows asks for: the console's end events, handled on a
// thread of the handler's own as Windows calls it, reaching the
// application's quit; and the loop kept running inside a window's message
// until that quit, as the end of a session needs.
#include "event_loop_impl.hpp"
#include "loop_link.hpp"
#include "win32/session_end.hpp"

#include <casement/app.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using casement::win32::ConsoleEnd;
using casement::win32::ConsoleEndWatch;

// Close, logoff and shutdown hold because Windows ends the process once the handler returns from
// them; after Ctrl+C and Ctrl+Break a handler that answers TRUE lets it go on. The numbers 3 and 7
// belong to none of the five events and have to be ignored.
TEST(ConsoleEnd, WhatEachEventAsks) {
    const std::pair<DWORD, ConsoleEnd> cases[] = {
        {CTRL_C_EVENT, ConsoleEnd::end},
        {CTRL_BREAK_EVENT, ConsoleEnd::end},
        {CTRL_CLOSE_EVENT, ConsoleEnd::end_and_hold},
        {CTRL_LOGOFF_EVENT, ConsoleEnd::end_and_hold},
        {CTRL_SHUTDOWN_EVENT, ConsoleEnd::end_and_hold},
        {3, ConsoleEnd::ignored},
        {7, ConsoleEnd::ignored},
    };
    for (const auto& [event, asked] : cases) EXPECT_EQ(casement::win32::console_end_for(event), asked) << event;
}

TEST(ConsoleEnd, EachEndEventReachesTheLoopFromTheHandlersThread) {
    // The flag tells whether the handler's thread also has to run the hold callback before it
    // answers.
    const std::pair<DWORD, bool> cases[] = {
        {CTRL_C_EVENT, false},      {CTRL_BREAK_EVENT, false},   {CTRL_CLOSE_EVENT, true},
        {CTRL_LOGOFF_EVENT, true},  {CTRL_SHUTDOWN_EVENT, true},
    };
    for (const auto& [event, holds] : cases) {
        casement::EventLoop loop;
        auto link = std::make_shared<casement::LoopLink>(loop);
        // held_on_loop starts as true, so the check for false further down passes only if the hold
        // callback ran and found itself off the loop's thread.
        bool ended_on_loop = false, held = false, held_on_loop = true;
        // The first callback ends the run and has to arrive on the loop's thread through the link;
        // the second holds and runs on the handler's own thread. The watch stays in a variable
        // because handle answers FALSE once it is gone.
        auto watch = ConsoleEndWatch::install(
            link,
            [&] {
                ended_on_loop = loop.on_loop_thread();
                loop.quit(0);
            },
            [&] {
                held = true;
                held_on_loop = loop.on_loop_thread();
            });
        BOOL answered = FALSE;
        std::thread handler;
        // Started from a task, so the event comes while the loop is running, on another thread as
        // with a real console event.
        loop.post([&] { handler = std::thread([&] { answered = ConsoleEndWatch::handle(event); }); });
        EXPECT_EQ(loop.run(), 0) << event;
        // Joined before the flags are read: the handler's thread may still be writing `answered`
        // and `held` after the loop has quit.
        handler.join();
        // The link is shared and may outlive the loop, so it is cut off before the loop is
        // destroyed.
        link->detach();
        EXPECT_TRUE(answered) << event;
        EXPECT_TRUE(ended_on_loop) << event;
        EXPECT_EQ(held, holds) << event;
        if (holds) {
            EXPECT_FALSE(held_on_loop) << event;
        }
    }
}

TEST(ConsoleEnd, AnotherEventIsLeftAlone) {
    casement::EventLoop loop;
    auto link = std::make_shared<casement::LoopLink>(loop);
    auto watch = ConsoleEndWatch::install(link, [&] { loop.quit(0); }, nullptr);
    // Starts as TRUE, so that the FALSE expected below can only come from handle.
    BOOL answered = TRUE;
    loop.post([&] {
        answered = ConsoleEndWatch::handle(7);
        // Had the end been posted, it would have run before this.
        loop.post([&] { loop.quit(3); });
    });
    // Status 3 comes from the later task. Had event 7 been taken as an end, quit(0) would have
    // been queued ahead of it and the status would be 0.
    EXPECT_EQ(loop.run(), 3);
    EXPECT_FALSE(answered);
    link->detach();
}

// Answering FALSE passes the event on to the next handler and at last to Windows' default. It is
// the right answer when nobody could carry out the end: with no watch installed, with the link
// detached from its loop, and after the watch is gone.
TEST(ConsoleEnd, WithoutAWatchOrALoopTheSystemHandlesIt) {
    EXPECT_FALSE(ConsoleEndWatch::handle(CTRL_C_EVENT));
    casement::EventLoop loop;
    auto link = std::make_shared<casement::LoopLink>(loop);
    auto watch = ConsoleEndWatch::install(link, [] {}, nullptr);
    link->detach();
    EXPECT_FALSE(ConsoleEndWatch::handle(CTRL_CLOSE_EVENT));
    watch.reset();
    EXPECT_FALSE(ConsoleEndWatch::handle(CTRL_BREAK_EVENT));
}

// The Windows application itself, with no window yet: an end event on the
// handler's thread ends its run with status 0.
TEST(ConsoleEnd, EndsTheApplicationsRunWithStatusZero) {
    auto app = casement::App::create(casement::AppOptions{});
    ASSERT_TRUE(app);
    BOOL answered = FALSE;
    std::thread handler;
    // Nothing in the callback asks the run to end, so it returns only if the application's own
    // watch receives the event and turns it into a quit.
    const int status = (*app)->run([&](casement::App&) -> casement::Result<void> {
        handler = std::thread([&] { answered = ConsoleEndWatch::handle(CTRL_BREAK_EVENT); });
        return {};
    });
    handler.join();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(answered);
}

// The same from a real Ctrl+C of the console, where the test has one (the
// run under a terminal; ctest's plain run has none).
TEST(ConsoleEnd, CtrlCOfTheConsoleEndsTheApplicationsRunWithStatusZero) {
    if (!::GetConsoleWindow()) GTEST_SKIP() << "no console";
    auto app = casement::App::create(casement::AppOptions{});
    ASSERT_TRUE(app);
    bool generated = false;
    const int status = (*app)->run([&](casement::App& running) -> casement::Result<void> {
        // Group 0 sends the event to every process that shares this console, this one included.
        // Windows then calls the handler on a thread of its own, so there is none to join here.
        generated = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        // If no event was sent, nothing else would end the run and the test would hang. Status 9
        // keeps this apart from the expected 0.
        if (!generated) running.loop().quit(9);
        return {};
    });
    EXPECT_TRUE(generated) << ::GetLastError();
    EXPECT_EQ(status, 0);
}

// A message-only window whose message runs `on_message`.
class MessageWindow {
public:
    explicit MessageWindow(std::function<void()> on_message) : on_message_(std::move(on_message)) {
        // A class name can be registered only once per process, and several windows are made here,
        // so a static local does it at the first one.
        static const ATOM registered = [] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof(window_class);
            window_class.lpfnWndProc = &MessageWindow::procedure;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"casement.test.message-window";
            return ::RegisterClassExW(&window_class);
        }();
        (void)registered;
        // HWND_MESSAGE as parent makes a window that is never shown and gets no broadcasts. The
        // line after this stores `this` in the window, so the object has to stay at its address
        // while the window exists.
        window_ = ::CreateWindowExW(0, L"casement.test.message-window", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~MessageWindow() { ::DestroyWindow(window_); }
    HWND handle() const { return window_; }
    static constexpr UINT message = WM_APP + 7;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message_id, WPARAM wparam, LPARAM lparam) {
        // Null for the messages sent during CreateWindowExW, before the pointer is stored; those
        // go to the default procedure.
        auto* self = reinterpret_cast<MessageWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && message_id == message) {
            self->on_message_();
            return 0;
        }
        return ::DefWindowProcW(window, message_id, wparam, lparam);
    }
    std::function<void()> on_message_;
    HWND window_ = nullptr;
};

// The outer run dispatches the message, whose callback starts a second, inner loop. The task runs
// in that inner loop and its quit(5) has to end both: first run_until_quit returns true, then the
// outer run returns 5.
TEST(MessageLoop, InsideAWindowMessageTasksRunUntilTheQuit) {
    casement::EventLoop loop;
    std::vector<std::string> ran;
    MessageWindow window([&] {
        loop.post([&] {
            ran.push_back("task");
            loop.quit(5);
        });
        // The minute is only an upper bound that keeps a failure from hanging; the posted task
        // normally ends the wait at once.
        const bool quit = loop.impl().run_until_quit(std::chrono::minutes(1));
        ran.push_back(quit ? "message returns after the quit" : "message returns at the bound");
    });
    ASSERT_TRUE(window.handle());
    // Posted and not sent, so that the message reaches the window through the running loop, as the
    // test needs.
    loop.post([&] { ::PostMessageW(window.handle(), MessageWindow::message, 0, 0); });
    EXPECT_EQ(loop.run(), 5);
    EXPECT_EQ(ran, (std::vector<std::string>{"task", "message returns after the quit"}));
}

TEST(MessageLoop, InsideAWindowMessageTheWaitEndsAtItsBound) {
    casement::EventLoop loop;
    std::vector<std::string> ran;
    MessageWindow window([&] {
        // Nothing quits during this wait, so it has to give up after a millisecond and return
        // false.
        const bool quit = loop.impl().run_until_quit(std::chrono::milliseconds(1));
        ran.push_back(quit ? "message returns after the quit" : "message returns at the bound");
        // The outer loop is still running after the wait ran out, and this quit is what ends it.
        // Status 6 shows that reaching the bound didn't itself count as a quit.
        loop.quit(6);
    });
    ASSERT_TRUE(window.handle());
    loop.post([&] { ::PostMessageW(window.handle(), MessageWindow::message, 0, 0); });
    EXPECT_EQ(loop.run(), 6);
    EXPECT_EQ(ran, (std::vector<std::string>{"message returns at the bound"}));
}

}  // namespace
