#include "os/loop_bus_linux.hpp"

#include <asio/error.hpp>
#include <asio/post.hpp>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace casement::os {

std::unique_ptr<LoopBus> LoopBus::open_user(asio::io_context& io) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return nullptr;
    return adopt(io, bus);
}

std::unique_ptr<LoopBus> LoopBus::adopt(asio::io_context& io, sd_bus* bus) {
    if (!bus) return nullptr;
    std::unique_ptr<LoopBus> loop_bus(new LoopBus(io, bus));
    loop_bus->serve();
    return loop_bus;
}

// A duplicate of the socket: asio closes its descriptor, sd-bus its own.
LoopBus::LoopBus(asio::io_context& io, sd_bus* bus)
    : bus_(bus), socket_(io, ::dup(sd_bus_get_fd(bus))), timer_(io) {}

LoopBus::~LoopBus() {
    std::error_code ignored;
    socket_.cancel(ignored);
    socket_.close(ignored);
    timer_.cancel();
    sd_bus_flush_close_unref(bus_);
}

void LoopBus::flush() { serve(); }

void LoopBus::post(std::function<void()> task) { asio::post(socket_.get_executor(), std::move(task)); }

void LoopBus::serve() {
    // A callback may flush from inside sd_bus_process: the outer loop serves on.
    if (serving_) return;
    serving_ = true;
    while (sd_bus_process(bus_, nullptr) > 0) {
    }
    serving_ = false;
    arm();
}

void LoopBus::arm() {
    const int events = sd_bus_get_events(bus_);
    if (events < 0) return;  // the connection is closed: nothing more to serve
    if ((events & POLLIN) && !reading_) {
        reading_ = true;
        // A wait cancelled by the destructor ends after the bus is gone: it touches nothing.
        socket_.async_wait(asio::posix::stream_descriptor::wait_read, [this](const std::error_code& error) {
            if (error) return;  // cancelled: the connection may be gone
            reading_ = false;
            serve();
        });
    }
    if ((events & POLLOUT) && !writing_) {
        writing_ = true;
        socket_.async_wait(asio::posix::stream_descriptor::wait_write, [this](const std::error_code& error) {
            if (error) return;
            writing_ = false;
            serve();
        });
    }
    std::uint64_t until = 0;  // CLOCK_MONOTONIC, in µs; UINT64_MAX: none
    if (sd_bus_get_timeout(bus_, &until) < 0 || until == UINT64_MAX) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t now_us = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    timer_.expires_after(std::chrono::microseconds(until > now_us ? until - now_us : 0));
    timer_.async_wait([this](const std::error_code& error) {
        if (!error) serve();
    });
}

}  // namespace casement::os
