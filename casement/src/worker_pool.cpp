// The worker pool, the same on every OS: asio's thread pool.
#include <casement/event_loop.hpp>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace casement {

struct WorkerPool::Impl {
    explicit Impl(unsigned threads) : pool(threads) {}
    asio::thread_pool pool;
};

WorkerPool::WorkerPool(unsigned threads) {
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    impl_ = std::make_unique<Impl>(threads);
}

WorkerPool::~WorkerPool() { join(); }

void WorkerPool::spawn(std::function<void()> job) { asio::post(impl_->pool, std::move(job)); }

void WorkerPool::join() { impl_->pool.join(); }

}  // namespace casement
