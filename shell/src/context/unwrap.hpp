#pragma once
// The context factory has no error result: its constants were validated when
// the program was built, so a parse that fails at run time ends the context
// thread abnormally. run() catches ContextPanic at the thread's edge and
// reports "panicked during creation".
#include <expected>
#include <stdexcept>
#include <string>
#include <utility>

namespace quorvanta::context {

struct ContextPanic : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class T>
T unwrap(std::expected<T, std::string> result) {
    if (!result) throw ContextPanic("called `Result::unwrap()` on an `Err` value: " + result.error());
    return std::move(*result);
}

}  // namespace quorvanta::context
