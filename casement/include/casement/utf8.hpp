#pragma once
// UTF-8 as the engine and pages may send it: not always valid (lone
// surrogates arrive encoded as ED A0 80 and the like).
#include <string>
#include <string_view>

namespace casement {

// Replaces each maximal invalid subpart with U+FFFD; valid text is returned unchanged.
std::string utf8_lossy(std::string_view bytes);

// JSON text as strict parsers take it: invalid UTF-8 and escaped lone
// surrogates ("\ud800" without its pair, which JSON writers emit for text
// a page made) become U+FFFD.
std::string json_text_repaired(std::string_view text);

}  // namespace casement
