/*
 * Converts the user's Windows UI language identifier into a locale name.
 */
#include "win32/ui_language.hpp"

#include <windows.h>

namespace casement::win32 {

std::wstring user_ui_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const LCID language = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
    const int length = ::LCIDToLocaleName(language, name, LOCALE_NAME_MAX_LENGTH, LOCALE_ALLOW_NEUTRAL_NAMES);
    if (length <= 1) return {};
    // The returned length counts the terminating null: "en-US" gives 6, so 5 characters are kept.
    return std::wstring(name, static_cast<std::size_t>(length - 1));
}

}  // namespace casement::win32
