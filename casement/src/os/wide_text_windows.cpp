/*
 * Converts text between UTF-8 and UTF-16, and paths to and from UTF-8. to_wide and to_utf8 run the
 * Win32 converter twice, first to learn the length and then to fill a string of that size.
 * Malformed input is refused, not patched with replacement characters.
 */
#include <casement/win32/wide_text.hpp>

#include <windows.h>

#include <climits>

namespace casement::win32 {

namespace {

// The Win32 converters count in int.
bool fits_int(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

}  // namespace

Result<std::wstring> to_wide(std::string_view utf8) {
    // The converter treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return std::wstring();
    if (!fits_int(utf8.size())) return fail("text too long to convert to UTF-16");
    const int length = static_cast<int>(utf8.size());
    // With an explicit length no terminating zero is needed or counted: the two bytes of "é" give
    // needed = 1.
    const int needed = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (needed <= 0) return fail("text is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), needed);
    return wide;
}

Result<std::string> to_utf8(std::wstring_view wide) {
    if (wide.empty()) return std::string();
    if (!fits_int(wide.size())) return fail("text too long to convert to UTF-8");
    const int length = static_cast<int>(wide.size());
    const int needed =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return fail("text is not valid UTF-16");
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
    // A char8_t string makes the path read the bytes as UTF-8; plain char would be read in the
    // system's code page.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace casement::win32
