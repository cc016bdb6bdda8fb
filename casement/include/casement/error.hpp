#pragma once
// Error results at casement's borders: a description a person can read, and
// a kind that code decides by (never the text, which each engine words its own way).
#include <expected>
#include <string>
#include <utility>

namespace casement {

enum class ErrorKind {
    other,
    // The web view or its window is gone.
    gone,
    // No document of the caller's origin is left to run a reply in.
    no_document,
    // A script threw, or did not compile: engines report both as an exception
    // (a SyntaxError for the latter), and a SyntaxError may equally be thrown.
    script_failed,
    // The connection to the engine has closed (the engine ended or is ending).
    engine_closed,
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::other;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
    return std::unexpected<Error>(Error{std::move(message), kind});
}

}  // namespace casement
