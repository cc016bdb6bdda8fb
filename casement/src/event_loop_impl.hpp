/*
 * Holds the state behind EventLoop: outside Windows, an asio context, the exit status and the
 * loop's thread id.
 */
#pragma once
#include <casement/event_loop.hpp>

#ifdef _WIN32
#include "win32/message_loop.hpp"
#else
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
#endif
