#pragma once
// Serves one sd-bus connection on a thread of its own, for the tests' stand-in
// bus services. Stops and joins when destroyed: destroy it before the connection.
#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>

namespace quorvanta::testing {

class BusServing {
public:
    explicit BusServing(sd_bus* bus)
        : thread_([this, bus] {
              while (!stop_) {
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

private:
    std::atomic<bool> stop_{false};  // before the thread, which reads it from its start
    std::thread thread_;
};

}  // namespace quorvanta::testing
