/*
 * Builds the parameters of a key event and sends them on the given session, without a callback for
 * the outcome.
 */
#include "chromium/cdp/input.hpp"

namespace casement::chromium::cdp::input {

void dispatch_key_event(DevToolsConnection& connection, std::string_view session, const KeyEvent& event) {
    Json params{{"type", event.type},
                {"modifiers", event.modifiers},
                {"key", event.key},
                {"code", event.code},
                {"windowsVirtualKeyCode", event.key_code}};
    // With no commands the key is left out altogether, rather than sent as an empty list.
    if (!event.commands.empty()) params["commands"] = event.commands;
    connection.call("Input.dispatchKeyEvent", std::move(params), session);
}

}  // namespace casement::chromium::cdp::input
