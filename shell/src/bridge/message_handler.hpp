#pragma once
// The fallback transport: calls that arrive as strings over the web view's
// host message channel, answered by evaluating callback scripts in the page.
#include "bridge/bridge.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_call.hpp"

#include <casement/webview.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvanta::bridge {

struct FallbackMessage {
    std::string cmd;
    std::uint32_t callback = 0;
    std::uint32_t error = 0;
    // Left unbuilt: the call's payload is read from the message text only once
    // the call has passed the token and access checks.
    bool has_payload = false;
    casement::Headers headers;
    bool ipc_blocked = false;  // customProtocolIpcBlocked
    std::string call_token;
};

// On failure the reader's error message, which the page gets on its console.
std::expected<FallbackMessage, std::string> parse_fallback_message(std::string_view text);
// The payload of a message that parse_fallback_message accepted: its
// "payload" member, or an empty object when it has none.
std::expected<Json, std::string> fallback_payload(std::string_view text);

// The script that hands a reply to the page.
// owner: the origin of the calling page, whose fetch alone may take parked data.
PageScript fallback_reply(std::uint32_t callback, std::uint32_t error, CommandReply reply, bool channel_allowed,
                          PendingData& pending, std::string owner = {});
inline std::string fallback_reply_script(std::uint32_t callback, std::uint32_t error, CommandReply reply,
                                         bool channel_allowed, PendingData& pending) {
    return fallback_reply(callback, error, std::move(reply), channel_allowed, pending).source;
}

std::function<void(casement::WebView&, casement::HostMessage)> make_message_handler(std::shared_ptr<const Bridge> bridge);

}  // namespace quorvanta::bridge
