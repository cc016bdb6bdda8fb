#pragma once
// The protocol's Input domain: key events as the user's keyboard sends them.
#include "chromium/cdp/call.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace casement::chromium::cdp::input {

// Input.dispatchKeyEvent's modifier bits.
inline constexpr int alt = 1, ctrl = 2, meta = 4, shift = 8;

struct KeyEvent {
    std::string type;  // "rawKeyDown", "keyUp"
    int modifiers = 0;
    std::string key;   // "c"
    std::string code;  // "KeyC"
    int key_code = 0;  // the Windows virtual key code
    // Editing commands the key does ("copy", "selectAll" …), which the
    // engine runs as for a key binding when the page does not cancel the key.
    std::vector<std::string> commands;
};

void dispatch_key_event(DevToolsConnection& connection, std::string_view session, const KeyEvent& event);

}  // namespace casement::chromium::cdp::input
