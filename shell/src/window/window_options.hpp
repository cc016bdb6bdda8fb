#pragma once
// A window entry in the window shell's terms.
#include "window/main_window_spec.hpp"

#include <casement/error.hpp>
#include <casement/webview.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::window {

casement::WindowOptions window_options(const MainWindowSpec& spec, const std::optional<casement::Icon>& icon);

// The engine environment for an entry: profile folder (created, owner-only)
// and switches. Errors describe a switch string that does not split.
std::expected<casement::EngineOptions, std::string> engine_options(const MainWindowSpec& spec, std::string_view identifier);

}  // namespace quorvanta::window
