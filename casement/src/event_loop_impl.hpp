#pragma once
#include <casement/event_loop.hpp>

#include <asio.hpp>

#include <atomic>
#include <thread>

namespace casement {

struct EventLoop::Impl {
    asio::io_context io{1};
    std::atomic<int> status{0};
    std::thread::id thread;
};

}  // namespace casement
