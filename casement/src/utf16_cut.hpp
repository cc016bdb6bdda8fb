#pragma once
// Text for the desktop's fixed-size UTF-16 fields (a notification-area
// icon's tooltip holds 127 units and its terminator), cut in UTF-8 so that
// the rule is the same on every system.
#include <cstddef>
#include <string>
#include <string_view>

namespace casement {

// The text in at most `units` UTF-16 code units: whole when it fits, else cut
// at a character boundary with "…" in place of the rest (never half of a
// surrogate pair). Invalid UTF-8 is repaired first (U+FFFD).
std::string cut_to_utf16_units(std::string_view utf8, std::size_t units);

// How many UTF-16 code units valid UTF-8 text takes.
std::size_t utf16_units(std::string_view valid_utf8);

}  // namespace casement
