/*
 * Shortens text by stepping over whole UTF-8 sequences and counting each one's cost in UTF-16
 * units, after utf8_lossy has made the input valid.
 */
#include "utf16_cut.hpp"

#include <casement/utf8.hpp>

namespace casement {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // one unit

// Needs a true lead byte of valid UTF-8: a continuation byte would pass for a two-byte lead.
std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

std::size_t utf16_units(std::string_view valid_utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < valid_utf8.size();) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(valid_utf8[i]));
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

std::string cut_to_utf16_units(std::string_view utf8, std::size_t units) {
    std::string text = utf8_lossy(utf8);
    if (utf16_units(text) <= units) return text;
    // No room even for the ellipsis, and units - 1 would wrap around.
    if (units == 0) return {};
    // Room for the ellipsis, then as many whole characters as fit.
    const std::size_t room = units - 1;
    std::size_t used = 0, end = 0;
    while (end < text.size()) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[end]));
        const std::size_t cost = length == 4 ? 2 : 1;
        // With a limit of 4, "ab😀c" takes 5 units: room is 3, "ab" uses 2, the emoji needs 2 more,
        // so "ab…" results.
        if (used + cost > room) break;
        used += cost;
        end += length;
    }
    text.resize(end);
    text += ellipsis;
    return text;
}

}  // namespace casement
