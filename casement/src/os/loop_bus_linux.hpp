#pragma once
// A session-bus connection served on the main loop: its socket is watched
// there for reading and, while sd-bus has output queued, for writing, and
// sd-bus's own timeouts (method-call replies) are kept by a timer. Every
// callback of the connection therefore runs on the main thread.
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>

namespace casement::os {

class LoopBus {
public:
    // Nothing without a session bus.
    static std::unique_ptr<LoopBus> open_user(asio::io_context& io);
    // Takes a connection already opened (a test's private bus).
    static std::unique_ptr<LoopBus> adopt(asio::io_context& io, sd_bus* bus);
    ~LoopBus();
    LoopBus(const LoopBus&) = delete;
    LoopBus& operator=(const LoopBus&) = delete;

    sd_bus* get() const { return bus_; }
    // Main thread. After queuing messages outside one of the connection's
    // callbacks: sends what can go now and watches for the rest.
    void flush();
    // Runs the task on the main loop after the current callback: what it does
    // (destroying the caller's object, say) cannot pull a handler out from under sd-bus.
    void post(std::function<void()> task);

private:
    LoopBus(asio::io_context& io, sd_bus* bus);
    void serve();
    void arm();

    sd_bus* bus_;
    asio::posix::stream_descriptor socket_;
    asio::steady_timer timer_;
    bool reading_ = false;
    bool writing_ = false;
    bool serving_ = false;
};

}  // namespace casement::os
