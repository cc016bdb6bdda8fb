/*
 * Passes calls on to the event loop until detach clears the pointer. Each method holds mutex_
 * throughout, so detach waits for a post in progress and no later call touches the loop.
 */
#include "loop_link.hpp"

namespace casement {

bool LoopLink::post(EventLoop::Task task) {
    std::lock_guard lock(mutex_);
    if (!loop_) return false;
    loop_->post(std::move(task));
    return true;
}

bool LoopLink::post_after(std::chrono::milliseconds delay, EventLoop::Task task) {
    std::lock_guard lock(mutex_);
    if (!loop_) return false;
    loop_->post_after(delay, std::move(task));
    return true;
}

bool LoopLink::on_loop_thread() const {
    std::lock_guard lock(mutex_);
    return loop_ && loop_->on_loop_thread();
}

void LoopLink::detach() {
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
}

}  // namespace casement
