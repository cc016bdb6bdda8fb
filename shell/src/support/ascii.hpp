#pragma once
// Case-insensitive ASCII checks for protocol text (schemes, MIME sniffing),
// which must not follow the user's locale.
#include <cstddef>
#include <string_view>

namespace quorvanta::support {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `prefix` is lower case.
constexpr bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (ascii_lower(text[i]) != prefix[i]) return false;
    return true;
}

}  // namespace quorvanta::support
