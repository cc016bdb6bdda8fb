/*
 * Holds the header names, error messages and channel markers of the bridge as constants, with
 * small formatting functions for messages that have to carry a value. A constant is a view of a
 * literal and can be used at any time, while each function returns a new string that the caller
 * owns. Everything is inline, so several sources can include the header. The JSON readers in
 * wire.cpp, for example, take their depth message from here.
 */
#pragma once
// Every text of the bridge that a page can see, in one place.
#include <fmt/format.h>

#include <string>
#include <string_view>

namespace quorvanta::bridge::texts {

// Request headers of the primary transport.
inline constexpr std::string_view callback_header = "Bridge-Callback";
inline constexpr std::string_view error_header = "Bridge-Error";
inline constexpr std::string_view token_header = "Bridge-Call-Token";
inline constexpr std::string_view response_header = "Bridge-Response";
inline constexpr std::string_view channel_id_header = "Bridge-Channel-Id";

// Put in front of the piece by header_not_string and header_not_numeric, so a change here changes
// both messages.
inline constexpr std::string_view bridge_name = "Casement";

inline constexpr std::string_view method_not_allowed = "only POST and OPTIONS are allowed";
inline constexpr std::string_view webview_gone = "failed to acquire webview reference";
inline constexpr std::string_view unknown_content_type = "unknown content type";
inline constexpr std::string_view origin_missing = "missing Origin header";
inline constexpr std::string_view origin_not_string = "Origin header value must be a string";
inline constexpr std::string_view origin_not_url = "Origin header is not a valid URL";
inline constexpr std::string_view no_reply = "the command ended without replying";

inline std::string missing_header(std::string_view header) { return fmt::format("missing {} header", header); }
// piece: "invoke key", "callback" or "error".
inline std::string header_not_string(std::string_view piece) {
    return fmt::format("{} {} header value must be a string", bridge_name, piece);
}
// With "callback" this gives "Casement callback header value must be a numeric string".
inline std::string header_not_numeric(std::string_view piece) {
    return fmt::format("{} {} header value must be a numeric string", bridge_name, piece);
}
inline std::string content_type_not_implemented(std::string_view media_type) {
    return fmt::format("content type {} is not implemented", media_type);
}
// The JSON readers pass max_json_depth, so the page reads "JSON nesting deeper than 512 levels is
// not accepted".
inline std::string json_too_deep(std::size_t limit) {
    return fmt::format("JSON nesting deeper than {} levels is not accepted", limit);
}

// Routing.
inline std::string plugin_not_found(std::string_view service) { return fmt::format("plugin {} not found", service); }
inline std::string command_not_found(std::string_view command) { return fmt::format("Command {} not found", command); }

// Channels.
inline constexpr std::string_view channel_prefix = "__CHANNEL__:";
inline constexpr std::string_view invalid_channel_string = "invalid channel string";
inline constexpr std::string_view invalid_channel_id = "invalid channel ID";
inline constexpr std::string_view missing_channel_id = "missing channel id header";
inline constexpr std::string_view data_not_found = "data not found";
inline constexpr std::string_view channel_service = "__BRIDGE_CHANNEL__";
// Repeats the value of channel_service inside the "plugin:<name>|<command>" form, so the two
// constants must change together.
inline constexpr std::string_view channel_fetch_command = "plugin:__BRIDGE_CHANNEL__|fetch";

}  // namespace quorvanta::bridge::texts
