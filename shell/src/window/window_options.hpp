#pragma once
// A window entry in the window shell's terms.
#include "window/main_window_spec.hpp"

#include <casement/error.hpp>
#include <casement/webview.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::window {

// icons: every size of the window's icon, smallest first.
casement::WindowOptions window_options(const MainWindowSpec& window_entry, std::vector<casement::Icon> icons);

// The engine environment for an entry: profile folder (created, owner-only),
// switches and window class. Errors describe a switch string that does not split.
std::expected<casement::EngineOptions, std::string> engine_options(const MainWindowSpec& window_entry, std::string_view identifier,
                                                                   std::string_view product_name);

// The X11 window class: the product name capitalised, as X11 classes are
// ("quorvanta" -> "Quorvanta"). The desktop entry's StartupWMClass names it.
std::string window_class(std::string_view product_name);
// The name of the desktop entry the package installs: the product name in lower case.
std::string desktop_entry_name(std::string_view product_name);

}  // namespace quorvanta::window
