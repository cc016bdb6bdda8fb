#include "private_scheme.hpp"

namespace casement {

std::optional<std::string> private_scheme_of(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("http://"))
        rest = url.substr(7);
    else if (url.starts_with("https://"))
        rest = url.substr(8);
    else
        return std::nullopt;
    auto host = rest.substr(0, rest.find_first_of("/?#"));
    constexpr std::string_view suffix = ".localhost";
    if (!host.ends_with(suffix) || host.size() == suffix.size()) return std::nullopt;
    return std::string(host.substr(0, host.size() - suffix.size()));
}

SchemeResponse oversized_request_response() {
    SchemeResponse response;
    response.status = 413;
    response.headers.set("Content-Type", "text/plain");
    // The private schemes are cross-origin to every page: without this the
    // page would see a bare network failure instead of the reason.
    response.headers.set("Access-Control-Allow-Origin", "*");
    const std::string text = "the request body is larger than the 8 MiB a page may send";
    response.body.assign(text.begin(), text.end());
    return response;
}

}  // namespace casement
