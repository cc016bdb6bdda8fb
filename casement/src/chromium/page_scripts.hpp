#pragma once
// The scripts the Chromium backend puts into every document. Built here, in
// one place, so tests can pin them.
#include "page_contract.hpp"

#include <casement/webview.hpp>

#include <string>
#include <string_view>

namespace casement::chromium {

// The binding the engine installs in every document; the host-channel script
// takes it into a closure and removes the global, so pages only see the frozen object.
inline constexpr const char* host_binding_name = "__casementHostBinding";

// The shared host channel over the engine's binding.
std::string host_channel_script();
// Cancels what the engine settings turn off: zoom keys and Ctrl+wheel, file
// drops, the developer-tools keys. Empty when everything is allowed.
std::string engine_settings_script(const EngineOptions& engine);

}  // namespace casement::chromium
