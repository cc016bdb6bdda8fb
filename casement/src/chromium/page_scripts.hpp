#pragma once
// The scripts casement itself puts into every document, and the wrapping of
// the application's scripts. Built here, in one place, so tests can pin them.
#include <casement/webview.hpp>

#include <string>
#include <string_view>

namespace casement::chromium {

// The binding the engine installs in every document; the host-channel script
// takes it into a closure and removes the global, so pages only see the frozen object.
inline constexpr const char* host_binding_name = "__casementHostBinding";

std::string host_channel_script();
// Cancels what the engine settings turn off: zoom keys and Ctrl+wheel, file
// drops, the developer-tools keys. Empty when everything is allowed.
std::string engine_settings_script(const EngineOptions& engine);
// Main-frame-only scripts run inside a block guarded by a top-window check;
// top-level let/const/class of such a script are therefore local to it.
std::string wrap_for_frames(const InitScript& script);

}  // namespace casement::chromium
