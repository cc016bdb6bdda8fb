#pragma once
// The primary transport: the handler of the private "ipc" scheme, turning a
// page's POST into a CommandCall and the command's reply into a response.
#include "bridge/bridge.hpp"
#include "bridge/command_call.hpp"

#include <casement/http.hpp>
#include <casement/webview.hpp>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace quorvanta::bridge {

// Parses a POST into a call, checks in their fixed order; on failure the
// text of the 500 reply. Responder, labels and page handles are left empty.
std::expected<CommandCall, std::string> parse_ipc_request(casement::SchemeRequest request);

// The response for a command's reply (always 200).
casement::SchemeResponse ipc_reply_response(CommandReply reply);
// A plain-text response, e.g. 500 with a parse failure.
casement::SchemeResponse ipc_text_response(int status, std::string_view text);

casement::SchemeHandler make_ipc_handler(std::shared_ptr<const Bridge> bridge);

}  // namespace quorvanta::bridge
