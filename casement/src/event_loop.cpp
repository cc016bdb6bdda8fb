/*
 * Runs posted tasks on the thread that calls run, using one asio context; quit stores the status
 * and stops the context, which lets run return.
 */
#include "event_loop_impl.hpp"

#include <thread>

namespace casement {

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}
EventLoop::~EventLoop() = default;

void EventLoop::post(Task task) { asio::post(impl_->io, std::move(task)); }

void EventLoop::post_after(std::chrono::milliseconds delay, Task task) {
    auto timer = std::make_shared<asio::steady_timer>(impl_->io, delay);
    // The handler holds the timer, since destroying it at the end of this function would cancel
    // the wait.
    timer->async_wait([timer, task = std::move(task)](const asio::error_code& ec) {
        if (!ec) task();
    });
}

int EventLoop::run() {
    impl_->thread = std::this_thread::get_id();
    // Without the guard, run would return as soon as no task or timer was left.
    auto guard = asio::make_work_guard(impl_->io);
    impl_->io.run();
    return impl_->status.load();
}

void EventLoop::quit(int status) {
    impl_->status.store(status);
    impl_->io.stop();
}

bool EventLoop::on_loop_thread() const { return impl_->thread == std::this_thread::get_id(); }

EventLoop::Impl& EventLoop::impl() { return *impl_; }

}  // namespace casement
