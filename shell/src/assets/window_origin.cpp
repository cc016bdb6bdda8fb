/*
 * Reduces a start address to the text of its origin, dropping path, query and credentials.
 */
#include "assets/window_origin.hpp"

#include "support/url.hpp"

#include <fmt/format.h>

namespace quorvanta::assets {

std::string window_origin(std::string_view start_address, bool use_https_scheme) {
    auto url = support::Url::parse(start_address);
    if (!url || url->scheme == "data" || url->host.empty()) return "null";
    // Private schemes reach pages as http(s)://<scheme>.localhost.
    if (url->scheme != "http" && url->scheme != "https")
        return fmt::format("{}://{}.localhost", use_https_scheme ? "https" : "http", url->scheme);
    std::string origin = fmt::format("{}://{}", url->scheme, url->host);
    if (url->port) origin += fmt::format(":{}", *url->port);
    return origin;
}

}  // namespace quorvanta::assets
