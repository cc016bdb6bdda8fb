#pragma once
// Serves one sd-bus connection on a thread of its own, for the tests' stand-in
// bus services. Stops and joins when destroyed: destroy it before the connection.
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quorvanta::testing {

// A client connection to the bus at `address`, started; or why not.
inline std::expected<sd_bus*, std::string> connect_to_bus(const std::string& address) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    if (r >= 0) r = sd_bus_start(bus);
    if (r < 0) {
        sd_bus_unref(bus);
        return std::unexpected("cannot connect to " + address + ": " + std::strerror(-r));
    }
    return bus;
}

// A connection that serves `vtable` at `path` under `interface` and owns `name`.
inline std::expected<sd_bus*, std::string> serve_on_bus(const std::string& address, const char* name, const char* path,
                                                        const char* interface, const sd_bus_vtable* vtable,
                                                        void* userdata) {
    auto bus = connect_to_bus(address);
    if (!bus) return bus;
    int r = sd_bus_add_object_vtable(*bus, nullptr, path, interface, vtable, userdata);
    if (r >= 0) r = sd_bus_request_name(*bus, name, 0);
    if (r < 0) {
        sd_bus_unref(*bus);
        return std::unexpected(std::string("cannot own ") + name + " on " + address + ": " + std::strerror(-r));
    }
    return bus;
}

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
