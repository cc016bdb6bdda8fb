/*
 * Gives a page's non-string web message its meaning and reduces URLs to origins. The badge script
 * posts an object under badge_message_key, and badge_from_web_message takes a message with that
 * key alone. Both origins it is given are compared as text, which is why origin_of writes them in
 * lower case.
 */
#include "win32/web_message.hpp"

#include "page_contract.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace casement::win32 {

std::string webview2_badge_script() {
    // postMessage is taken before any page script runs; an object literal
    // defines its key, so no setter of the page's takes part.
    return badge_script(fmt::format(R"js(  const webview = globalThis.chrome && globalThis.chrome.webview;
  if (!webview || typeof webview.postMessage !== "function") return;
  const post = webview.postMessage.bind(webview);
  const report = (text) => post({{ {0}: text }});)js",
                                    badge_message_key));
}

std::optional<os::Badge> badge_from_web_message(std::string_view json, std::string_view sender_origin,
                                                std::string_view top_origin) {
    // Origins that cannot be named all read "null" and would compare equal, so "null" is refused
    // first.
    if (sender_origin == "null" || sender_origin != top_origin) return std::nullopt;
    // With exceptions off, malformed JSON gives a discarded value, which is_object() turns away.
    const auto message = nlohmann::json::parse(json, nullptr, false);
    if (!message.is_object() || message.size() != 1) return std::nullopt;
    const auto report = message.find(badge_message_key);
    if (report == message.end() || !report->is_string()) return std::nullopt;
    return os::badge_from_page(report->get_ref<const std::string&>());
}

std::string origin_of(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return "null";
    const auto rest = url.substr(scheme_end + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return "null";
    std::string origin(url.substr(0, scheme_end + 3));
    origin += authority;
    std::ranges::transform(origin, origin.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return origin;
}

}  // namespace casement::win32
