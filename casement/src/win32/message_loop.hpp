#pragma once
// The event loop on Windows is the thread's Win32 message loop: windows and
// the engine's callbacks need it pumped, so tasks ride on it instead of
// beside it. A hidden message-only window receives one wake-up message per
// batch of posted tasks and the timer of the earliest delayed task; both
// keep arriving while a modal loop (a dialog, a window being dragged) runs.
#include <casement/event_loop.hpp>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace casement {

struct EventLoop::Impl {
    using Clock = std::chrono::steady_clock;

    std::mutex mutex;
    std::deque<Task> tasks;
    // Deadline and order of posting, so equal deadlines run in posting order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> timers;
    std::uint64_t timers_posted = 0;
    HWND window = nullptr;           // exists while run() runs
    bool wake_pending = false;
    bool ended = false;

    std::atomic<int> status{0};
    std::atomic<bool> quitting{false};
    std::thread::id thread;
    bool running_task = false;       // a task is on the stack (re-entry through a modal loop)
    // Loop thread: sees each message before it is dispatched and takes the
    // ones it returns true for (a window menu's chords, TranslateAcceleratorW).
    std::function<bool(MSG&)> pre_dispatch;

    // Any thread, mutex held: makes sure one wake-up message is on its way.
    void wake_locked();
    // Loop thread: runs the queued tasks and the due timers, then sets the
    // timer for the next deadline.
    void run_due();
    // Loop thread, inside a window's message that must not return before the
    // program has ended (the session ends): dispatches as run() does until
    // quit() or the bound. False when the bound came first.
    bool run_until_quit(std::chrono::milliseconds bound);
};

}  // namespace casement
