#pragma once
// The theme the desktop asks programs to use, as the user chose it in the
// Settings app.
#include <casement/webview.hpp>

#include <windows.h>

#include <optional>

namespace casement::win32 {

// Dark when the user's app mode is dark ("AppsUseLightTheme" 0) and high
// contrast is off, since high contrast draws frames in its own colours.
// Light when the value is missing, as on systems before the app mode.
WindowTheme theme_for(bool high_contrast, std::optional<DWORD> apps_use_light_theme);

// The theme for the desktop's settings now.
WindowTheme desktop_theme();

}  // namespace casement::win32
