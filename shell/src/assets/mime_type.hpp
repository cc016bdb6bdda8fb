#pragma once
// The content type the local origin sends for a file.
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvanta::assets {

// Sniffs the bytes unless the requested path ends with ".svg" (text that no
// signature identifies); otherwise, or when sniffing finds nothing better than
// plain text, the path's extension decides.
std::string_view choose_mime_type(std::string_view requested_path, std::span<const std::uint8_t> bytes);

// The extension table alone; the extension is the text after the last "."
// (the whole path when there is none), compared case-sensitively.
std::string_view mime_type_for_extension(std::string_view requested_path);

}  // namespace quorvanta::assets
