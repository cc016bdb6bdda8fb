#pragma once
// The scripts the Chromium backend puts into every document. Built here, in
// one place, so tests can pin them.
#include "page_contract.hpp"

#include <casement/live_window.hpp>
#include <casement/webview.hpp>

#include <span>
#include <string>
#include <string_view>

namespace casement::chromium {

// The binding the engine installs in every document; the host-channel script
// takes it into a closure and removes the global, so pages only see the frozen object.
inline constexpr const char* host_binding_name = "__casementHostBinding";
// The binding the badge script reports through; see badge_script.
inline constexpr const char* badge_binding_name = "__casementBadgeBinding";

// The isolated world that takes file drops from the page, and the binding it reports through.
inline constexpr const char* drop_world_name = "casement-drops";
inline constexpr const char* drop_binding_name = "__casementDropBinding";
// The most files of one drop the program reads.
inline constexpr std::size_t max_dropped_files = FileDrop::max_paths;
// Runs in that world of the top frame: every drag of files over the window
// and its drop are taken before any page listener sees them (the page never
// gets the files), and reported: {type, x, y, count}, in physical pixels; a
// drop's files wait in the world's __casementDropped for the engine to name them.
std::string drop_script();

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
// In the top document: navigator.setAppBadge and clearAppBadge keep their
// own behaviour, and once they have resolved (the engine has checked the
// number) report the badge ("mark" or the count) to the program.
std::string badge_script();
// Cancels what the engine settings turn off: zoom keys and Ctrl+wheel, file
// drops, the developer-tools keys, the browser chords. Empty when everything is allowed.
std::string engine_settings_script(const EngineOptions& engine);

}  // namespace casement::chromium
