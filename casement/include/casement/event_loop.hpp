#pragma once
// The main-thread event loop. Work from other threads reaches the main thread
// only through post(); everything a window or web view does runs here.
#include <chrono>
#include <functional>
#include <memory>

namespace casement {

class EventLoop {
public:
    using Task = std::function<void()>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Thread-safe. Tasks run on the loop's thread in the order posted. Tasks
    // posted after the loop has ended are dropped.
    void post(Task task);
    // Thread-safe. Runs the task on the loop's thread after the delay.
    void post_after(std::chrono::milliseconds delay, Task task);
    // Runs the loop on the calling thread until quit(); returns the exit status.
    int run();
    // Thread-safe. Ends run() with the given status once the current task ends.
    void quit(int status = 0);
    bool on_loop_thread() const;

    // The underlying asio context, for backends that wait on descriptors.
    struct Impl;
    Impl& impl();

private:
    std::unique_ptr<Impl> impl_;
};

// Runs asynchronous service work off the main thread. Started on first use.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads = 0);  // 0: one per core, at least 2
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void spawn(std::function<void()> job);
    // Waits for the queued jobs and stops the threads.
    void join();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace casement
