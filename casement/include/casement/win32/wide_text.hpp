#pragma once
// Text at the Win32 boundary: the program keeps UTF-8, Win32's wide calls
// take and give UTF-16. Every conversion is strict, so a malformed text is an
// error instead of a silently replaced character.
#include <casement/error.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace casement::win32 {

// UTF-8 to UTF-16. Invalid UTF-8 is an error.
Result<std::wstring> to_wide(std::string_view utf8);
// UTF-16 to UTF-8. An unpaired surrogate is an error.
Result<std::string> to_utf8(std::wstring_view wide);

// Paths as UTF-8. std::filesystem's narrow strings use the ANSI code page on
// Windows, which cannot hold every file name; these never lose a character.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace casement::win32
