#pragma once
// Serves one sd-bus connection on a thread of its own, for the tests' stand-in
// bus services. Stops and joins when destroyed: destroy it before the connection.
#include <systemd/sd-bus.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvanta::testing {

class BusServing {
public:
    explicit BusServing(sd_bus* bus)
        : thread_([this, bus] {
              while (!stop_) {
                  run_tasks(bus);
                  const int r = sd_bus_process(bus, nullptr);
                  if (r > 0) continue;
                  if (r < 0) break;
                  sd_bus_wait(bus, 50'000);
              }
          }) {}
    BusServing(const BusServing&) = delete;
    BusServing& operator=(const BusServing&) = delete;
    ~BusServing() {
        stop_ = true;
        thread_.join();
    }

    // Runs the task on the serving thread, the only one that may use the
    // connection (sd-bus connections are not thread-safe); within one wait.
    void post(std::function<void(sd_bus*)> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }

private:
    void run_tasks(sd_bus* bus) {
        std::deque<std::function<void(sd_bus*)>> now;
        {
            std::lock_guard lock(mutex_);
            now.swap(tasks_);
        }
        for (auto& task : now) task(bus);
    }

    std::mutex mutex_;
    std::deque<std::function<void(sd_bus*)>> tasks_;
    std::atomic<bool> stop_{false};  // before the thread, which reads it from its start
    std::thread thread_;
};

}  // namespace quorvanta::testing
