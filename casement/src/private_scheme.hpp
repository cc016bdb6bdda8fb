#pragma once
// The private schemes as every backend serves them: which handler a URL
// addresses, and the answer to a request too large to read.
#include <casement/http.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace casement {

// The private scheme a URL addresses: "ipc" for http(s)://ipc.localhost/...
std::optional<std::string> private_scheme_of(std::string_view url);

// The 413 answer to a request whose body is larger than a page may send.
SchemeResponse oversized_request_response();

}  // namespace casement
