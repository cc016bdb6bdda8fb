#pragma once
// Lets other threads reach the application's event loop while the application
// exists: web views are shared with other threads and may outlive it.
#include <casement/event_loop.hpp>

#include <chrono>
#include <mutex>

namespace casement {

class LoopLink {
public:
    explicit LoopLink(EventLoop& loop) : loop_(&loop) {}
    // Thread-safe. False, and the task dropped, once the application is gone.
    bool post(EventLoop::Task task);
    bool post_after(std::chrono::milliseconds delay, EventLoop::Task task);
    bool on_loop_thread() const;
    void detach();

private:
    mutable std::mutex mutex_;
    EventLoop* loop_;
};

}  // namespace casement
