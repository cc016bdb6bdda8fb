#pragma once
// The console's end events (Ctrl+C, Ctrl+Break, its window closed, log-off,
// shut-down) ask the loop for the clean end a closed window gets. Windows
// runs the handler on a thread of its own and, for the last three, ends the
// process when the handler returns: the handler holds it meanwhile.
#include "loop_link.hpp"

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>

namespace casement::win32 {

enum class ConsoleEnd {
    ignored,        // no end asked for
    end,            // a clean end; the process goes on while it runs
    end_and_hold,   // a clean end; the process goes when the handler returns
};
ConsoleEnd console_end_for(DWORD event);

// The handler, installed while this lives; one at a time.
class ConsoleEndWatch {
public:
    // `end` runs on the loop. `hold` runs on the handler's thread after an
    // end_and_hold event was passed on, and returns when the process may go.
    static std::unique_ptr<ConsoleEndWatch> install(std::shared_ptr<LoopLink> loop, std::function<void()> end,
                                                    std::function<void()> hold);
    ~ConsoleEndWatch();
    ConsoleEndWatch(const ConsoleEndWatch&) = delete;
    ConsoleEndWatch& operator=(const ConsoleEndWatch&) = delete;

    // What the console calls, on a thread of its own. TRUE: handled here.
    static BOOL WINAPI handle(DWORD event);

    struct State;

private:
    explicit ConsoleEndWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// A hold that lasts until the calling thread (the loop's) has ended, which
// for the main thread is the end of the process, or until the bound.
std::function<void()> hold_while_this_thread_runs(std::chrono::milliseconds bound);

}  // namespace casement::win32
