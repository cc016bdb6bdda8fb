#pragma once
#include <casement/event_loop.hpp>

#include <functional>

namespace quorvanta::bridge {

// Replies may come from any thread; the web view is only touched on the main
// thread. Without a loop (tests) the task runs where it is.
inline void on_main_thread(casement::EventLoop* loop, std::function<void()> task) {
    if (!loop || loop->on_loop_thread()) task();
    else loop->post(std::move(task));
}

}  // namespace quorvanta::bridge
