#pragma once
// The desktop's preferred colour scheme, as the XDG settings portal tells it
// (org.freedesktop.appearance color-scheme); GNOME, Plasma and the other
// portal backends keep it.
#include <casement/webview.hpp>

#include <cstdint>
#include <optional>

namespace casement::os {

// The portal's value: 1 prefers dark, 2 prefers light; 0 and anything else
// is no preference.
std::optional<WindowTheme> theme_from_color_scheme(std::uint32_t value);

// Blocking, for a worker thread; at most a quarter of a second. None without
// a session bus, a portal or a preference.
std::optional<WindowTheme> desktop_color_scheme();

}  // namespace casement::os
