#pragma once
// Error results at casement's borders: a description a person can read.
#include <expected>
#include <string>
#include <utility>

namespace casement {

struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace casement
