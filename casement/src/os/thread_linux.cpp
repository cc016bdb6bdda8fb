/*
 * Words system error codes and runs named pthreads with a chosen stack size. spawn keeps the body
 * in a heap-allocated Impl and hands its address to the new thread, so a NamedThread can be moved
 * while its thread runs. A thread is joined once; the destructor and move assignment join one that
 * is still joinable, and so block until its body returns.
 */
#include <casement/thread.hpp>

#include <pthread.h>

#include <cstring>
#include <fmt/format.h>

namespace casement::os {

std::string describe_os_error(int code) {
    char buffer[256];
    // GNU strerror_r returns the message pointer, which may not be buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, code);
}

struct NamedThread::Impl {
    pthread_t handle{};
    bool joinable = false;
    std::function<void()> body;
};

namespace {
void* thread_main(void* arg) {
    auto* impl = static_cast<NamedThread::Impl*>(arg);
    // Nothing here catches an exception from body, so one that escapes ends the process.
    impl->body();
    return nullptr;
}
}  // namespace

NamedThread::NamedThread(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NamedThread::NamedThread(NamedThread&&) noexcept = default;
NamedThread& NamedThread::operator=(NamedThread&& other) noexcept {
    if (this != &other) {
        if (impl_ && impl_->joinable) (void)join();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

NamedThread::~NamedThread() {
    if (impl_ && impl_->joinable) (void)join();
}

Result<NamedThread> NamedThread::spawn(std::string name, std::size_t stack_size, std::function<void()> body) {
    auto impl = std::make_unique<Impl>();
    impl->body = std::move(body);
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return fail(describe_os_error(rc));
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    // A refused stack size skips the creation. pthread calls return their error code instead of
    // setting errno, so rc is what gets described.
    if (rc == 0) rc = pthread_create(&impl->handle, &attr, &thread_main, impl.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(describe_os_error(rc));
    impl->joinable = true;
    // Linux keeps at most 15 characters of a thread name.
    std::string short_name = name.substr(0, 15);
    pthread_setname_np(impl->handle, short_name.c_str());
    return NamedThread(std::move(impl));
}

Result<void> NamedThread::join() {
    if (!impl_ || !impl_->joinable) return fail(describe_os_error(EINVAL));
    // Cleared before the wait, so that a second join returns EINVAL: joining the same pthread_t
    // twice is undefined.
    impl_->joinable = false;
    if (int rc = pthread_join(impl_->handle, nullptr); rc != 0) return fail(describe_os_error(rc));
    return {};
}

}  // namespace casement::os
