#pragma once
// The scripts the Chromium backend puts into every document. Built here, in
// one place, so tests can pin them.
#include "page_contract.hpp"

#include <casement/webview.hpp>

#include <span>
#include <string>
#include <string_view>

namespace casement::chromium {

// The binding the engine installs in every document; the host-channel script
// takes it into a closure and removes the global, so pages only see the frozen object.
inline constexpr const char* host_binding_name = "__casementHostBinding";

// A shortcut of the engine's that opens something only a browser has.
struct BrowserChord {
    const char* name;  // "Ctrl+Shift+T"
    int key_code;      // the key's code (KeyboardEvent.keyCode)
    bool ctrl, shift, alt;
    const char* engine_action;  // what the engine would open
};
// Every such chord the page scripts cancel while browser windows are off.
std::span<const BrowserChord> browser_chords();

// The shared host channel over the engine's binding.
std::string host_channel_script();
// Cancels what the engine settings turn off: zoom keys and Ctrl+wheel, file
// drops, the developer-tools keys, the browser chords. Empty when everything is allowed.
std::string engine_settings_script(const EngineOptions& engine);

}  // namespace casement::chromium
