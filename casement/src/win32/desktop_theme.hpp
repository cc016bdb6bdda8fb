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

// Whether a WM_SETTINGCHANGE (its wParam and the area its lParam names, or
// null) may change that theme: the app mode ("ImmersiveColorSet") or high
// contrast.
bool may_change_theme(UINT action, const wchar_t* area);

// The desktop's theme as last reported, so that the many WM_SETTINGCHANGE
// messages one change brings (one per top-level window, and more for other
// settings in the same area) report it once.
class DesktopThemeWatch {
public:
    explicit DesktopThemeWatch(WindowTheme now) : last_(now) {}
    // The theme read now, when it differs from the last one reported.
    std::optional<WindowTheme> update(WindowTheme now) {
        if (now == last_) return std::nullopt;
        return last_ = now;
    }

private:
    WindowTheme last_;
};

}  // namespace casement::win32
