#pragma once
// A named, joinable OS thread with an explicitly requested stack size.
#include <casement/error.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace casement::os {

class NamedThread {
public:
    // Errors carry the system's description, "... (os error N)".
    static Result<NamedThread> spawn(std::string name, std::size_t stack_size, std::function<void()> body);
    NamedThread(NamedThread&&) noexcept;
    NamedThread& operator=(NamedThread&&) noexcept;
    ~NamedThread();  // joins if still joinable

    Result<void> join();

    struct Impl;

private:
    explicit NamedThread(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "<strerror text> (os error N)"
std::string describe_os_error(int code);

}  // namespace casement::os
