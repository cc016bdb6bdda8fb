#pragma once
// What a message from a web view's page is for. WebView2 hands the view's
// own event only what the top document posts (a frame's messages go to that
// frame's event, which the program does not hear). A string is a host
// message; the badge script posts an object of one reserved key, which no
// host message is, so the shell's message handler never sees it and a page
// can do no more with it than set a number.
#include "os/launcher_badge.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace casement::win32 {

inline constexpr const char* badge_message_key = "__casementBadge";

// The shared badge script, reporting through the engine's postMessage.
std::string webview2_badge_script();

// The badge a message that is not a string reports: exactly
// {"__casementBadge": report}, report as os::badge_from_page takes it, sent
// by a document of the top document's origin. Nothing for anything else.
std::optional<os::Badge> badge_from_web_message(std::string_view json, std::string_view sender_origin,
                                                std::string_view top_origin);

// The serialised origin of a URL ("https://host:port"), "null" without one.
std::string origin_of(std::string_view url);

}  // namespace casement::win32
