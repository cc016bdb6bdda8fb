/*
 * Reads two user settings, the high contrast flag and the app mode value in the registry, and
 * reduces them to dark or light. desktop_theme does the reading and leaves the choice to
 * theme_for, which touches no system state; may_change_theme filters setting messages, so a caller
 * can tell when reading again is worthwhile.
 */
#include "win32/desktop_theme.hpp"

namespace casement::win32 {

WindowTheme theme_for(bool high_contrast, std::optional<DWORD> apps_use_light_theme) {
    // An empty optional compares unequal to DWORD{0}, so a missing value gives light, as does 1 or
    // any other non-zero value.
    return !high_contrast && apps_use_light_theme == DWORD{0} ? WindowTheme::dark : WindowTheme::light;
}

bool may_change_theme(UINT action, const wchar_t* area) {
    if (action == SPI_SETHIGHCONTRAST) return true;
    // Compared as Microsoft's own sample for dark mode does: ordinal, ignoring case.
    return area && ::CompareStringOrdinal(area, -1, L"ImmersiveColorSet", -1, TRUE) == CSTR_EQUAL;
}

WindowTheme desktop_theme() {
    HIGHCONTRASTW contrast{};
    // SystemParametersInfoW checks the structure's size, so it has to be set before the call.
    contrast.cbSize = sizeof(contrast);
    const bool high_contrast = ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
                               (contrast.dwFlags & HCF_HIGHCONTRASTON);
    DWORD light = 1;
    DWORD size = sizeof(light);
    std::optional<DWORD> apps_use_light_theme;
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                       L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) == ERROR_SUCCESS)
        apps_use_light_theme = light;
    return theme_for(high_contrast, apps_use_light_theme);
}

}  // namespace casement::win32
