// The event loop on Windows: tasks delivered through the thread's message
// loop (see win32/message_loop.hpp).
#include "event_loop_impl.hpp"

#include <casement/error.hpp>
#include <casement/fatal.hpp>

#include <algorithm>
#include <mutex>

namespace casement {

namespace {

constexpr UINT wake_message = WM_APP + 1;
constexpr UINT_PTR timer_id = 1;
constexpr wchar_t window_class_name[] = L"casement.event-loop";

LRESULT CALLBACK loop_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* impl = reinterpret_cast<EventLoop::Impl*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive while the window is being created find no impl yet and take the default
    // path.
    if (impl && (message == wake_message || (message == WM_TIMER && wparam == timer_id))) {
        if (message == wake_message) {
            // The flag is cleared before the queue is run, so a task posted meanwhile sends a new
            // wake. The lock ends with this block because run_due takes the same mutex.
            std::lock_guard lock(impl->mutex);
            impl->wake_pending = false;
        }
        impl->run_due();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

Result<HWND> create_loop_window() {
    // The class is registered once per process, since a second registration under the same name
    // would fail; every later loop window reuses it.
    static const ATOM registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = loop_window_procedure;
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.lpszClassName = window_class_name;
        return ::RegisterClassExW(&window_class);
    }();
    if (!registered) return fail("cannot register the event loop's window class");
    HWND window = ::CreateWindowExW(0, window_class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (!window) return fail("cannot create the event loop's message window");
    return window;
}

// A task that throws has no caller to report to: the loop cannot go on.
void run_task(EventLoop::Task& task) noexcept { task(); }

}  // namespace

// The caller must hold the mutex. At most one wake is outstanding however many tasks are posted,
// and a failed PostMessageW leaves the flag clear so that the next post tries again. Before run()
// has set the window this does nothing.
void EventLoop::Impl::wake_locked() {
    if (!window || wake_pending || ended) return;
    if (::PostMessageW(window, wake_message, 0, 0)) wake_pending = true;
}

void EventLoop::Impl::run_due() {
    // A task that runs a modal loop (a dialog) brings us back here; the outer
    // call goes on with the queue once that task returns, so order holds.
    if (running_task) return;
    running_task = true;
    while (!quitting.load()) {
        Task task;
        {
            std::lock_guard lock(mutex);
            // Due timers go ahead of plain tasks, and the earliest is first in the map.
            if (!timers.empty() && timers.begin()->first.first <= Clock::now()) {
                task = std::move(timers.begin()->second);
                timers.erase(timers.begin());
            } else if (!tasks.empty()) {
                task = std::move(tasks.front());
                tasks.pop_front();
            } else {
                break;
            }
        }
        // Runs without the mutex, so a task can itself post, set a delay or quit.
        run_task(task);
    }
    running_task = false;
    std::lock_guard lock(mutex);
    if (timers.empty() || quitting.load()) {
        ::KillTimer(window, timer_id);
        return;
    }
    // Rounding up keeps the timer from firing just before the task is due. A wait of 0.4 ms
    // becomes 1 and is then raised to USER_TIMER_MINIMUM. A delay of 30 days, 2,592,000,000 ms, is
    // cut to the upper bound; the timer then fires early, finds nothing due and is set again here.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(timers.begin()->first.first - Clock::now()).count();
    // SetTimer replaces the previous timer of this id.
    ::SetTimer(window, timer_id, static_cast<UINT>(std::clamp<long long>(wait, USER_TIMER_MINIMUM, 0x7FFFFFFF)),
               nullptr);
}

// Pumps the thread's messages until quit() is seen, which gives true, or until the bound has
// passed or a WM_QUIT arrives, which give false.
bool EventLoop::Impl::run_until_quit(std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!quitting.load()) {
        // Rounded up, so that a remaining 0.3 ms waits for 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message;
        while (!quitting.load() && ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // For the loop that is waiting further out.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            // A message that the hook takes is neither translated nor dispatched.
            if (pre_dispatch && pre_dispatch(message)) continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}
EventLoop::~EventLoop() = default;

void EventLoop::post(Task task) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) return;
    impl_->tasks.push_back(std::move(task));
    impl_->wake_locked();
}

void EventLoop::post_after(std::chrono::milliseconds delay, Task task) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) return;
    // The running number keeps two tasks due at the same instant apart in the map and in the order
    // they were posted.
    impl_->timers.emplace(std::pair(Impl::Clock::now() + delay, impl_->timers_posted++), std::move(task));
    // The loop thread sets the timer: SetTimer only works there.
    impl_->wake_locked();
}

int EventLoop::run() {
    impl_->thread = std::this_thread::get_id();
    auto window = create_loop_window();
    if (!window) fatal(window.error().message);
    ::SetWindowLongPtrW(*window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
    {
        std::lock_guard lock(impl_->mutex);
        impl_->window = *window;
        // Tasks posted before the window existed could not wake the loop, so one wake is sent for
        // them now.
        if (!impl_->tasks.empty() || !impl_->timers.empty()) impl_->wake_locked();
    }
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (!impl_->quitting.load() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (impl_->pre_dispatch && impl_->pre_dispatch(message)) continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    {
        // What is still queued is dropped with the loop, as later posts are.
        std::lock_guard lock(impl_->mutex);
        // Set together under the mutex and before the window is destroyed, so no later post can
        // queue a task or send to a dead window.
        impl_->ended = true;
        impl_->window = nullptr;
    }
    ::DestroyWindow(*window);
    return impl_->status.load();
}

void EventLoop::quit(int status) {
    // The status is stored before the flag, so a loop that sees quitting also reads the right
    // status. The wake then brings a waiting GetMessageW back to check the flag.
    impl_->status.store(status);
    impl_->quitting.store(true);
    std::lock_guard lock(impl_->mutex);
    impl_->wake_locked();
}

bool EventLoop::on_loop_thread() const { return impl_->thread == std::this_thread::get_id(); }

EventLoop::Impl& EventLoop::impl() { return *impl_; }

}  // namespace casement
