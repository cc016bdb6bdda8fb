/*
 * Turns console control events into an end of the event loop. install publishes the loop and its
 * callbacks in `installed`; Windows calls handle on a separate thread, which copies that pointer
 * under the mutex, posts `end` to the loop and, for closing events, blocks in `hold`.
 * hold_while_this_thread_runs makes such a hold for its calling thread.
 */
#include "win32/session_end.hpp"

#include <mutex>

namespace casement::win32 {

struct ConsoleEndWatch::State {
    std::shared_ptr<LoopLink> loop;
    std::function<void()> end;
    std::function<void()> hold;
};

namespace {

std::mutex installed_mutex;
std::shared_ptr<ConsoleEndWatch::State> installed;

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};

}  // namespace

ConsoleEnd console_end_for(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: return ConsoleEnd::end;
        // Windows ends the process once the handler returns from these, so returning must wait for
        // the loop's own ending.
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: return ConsoleEnd::end_and_hold;
        default: return ConsoleEnd::ignored;
    }
}

std::unique_ptr<ConsoleEndWatch> ConsoleEndWatch::install(std::shared_ptr<LoopLink> loop, std::function<void()> end,
                                                          std::function<void()> hold) {
    auto state = std::make_shared<State>(State{std::move(loop), std::move(end), std::move(hold)});
    {
        std::lock_guard lock(installed_mutex);
        // Published before the handler is registered, so that the first event already finds it.
        installed = state;
    }
    ::SetConsoleCtrlHandler(&ConsoleEndWatch::handle, TRUE);
    return std::unique_ptr<ConsoleEndWatch>(new ConsoleEndWatch(std::move(state)));
}

ConsoleEndWatch::~ConsoleEndWatch() {
    ::SetConsoleCtrlHandler(&ConsoleEndWatch::handle, FALSE);
    std::lock_guard lock(installed_mutex);
    // A later install may have replaced the state; that one stays.
    if (installed == state_) installed.reset();
}

BOOL WINAPI ConsoleEndWatch::handle(DWORD event) {
    const ConsoleEnd asked = console_end_for(event);
    if (asked == ConsoleEnd::ignored) return FALSE;
    // This copy keeps the callbacks alive if the watch is destroyed during the hold, which runs
    // without the mutex so that the destructor is not blocked.
    std::shared_ptr<State> state;
    {
        std::lock_guard lock(installed_mutex);
        state = installed;
    }
    // Without a loop to end, the system's own handling ends the process.
    if (!state || !state->loop->post(state->end)) return FALSE;
    if (asked == ConsoleEnd::end_and_hold && state->hold) state->hold();
    return TRUE;
}

std::function<void()> hold_while_this_thread_runs(std::chrono::milliseconds bound) {
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The duplicate
    // names this thread even when the handler's thread waits on it.
    HANDLE thread = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE,
                      0);
    auto held = std::shared_ptr<void>(thread, HandleCloser{});
    return [held, bound] {
        if (held.get())
            ::WaitForSingleObject(held.get(), static_cast<DWORD>(bound.count()));
        else
            ::Sleep(static_cast<DWORD>(bound.count()));
    };
}

}  // namespace casement::win32
