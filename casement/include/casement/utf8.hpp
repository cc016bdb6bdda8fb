#pragma once
// UTF-8 as the engine and pages may send it: not always valid (lone
// surrogates arrive encoded as ED A0 80 and the like).
#include <string>
#include <string_view>

namespace casement {

// Replaces each maximal invalid subpart with U+FFFD; valid text is returned unchanged.
std::string utf8_lossy(std::string_view bytes);

// JSON text with each escaped lone surrogate ("\ud800" without its pair,
// which JSON writers emit for text a page made, and strict parsers refuse)
// written as "\ufffd".
std::string lone_surrogate_escapes_replaced(std::string_view json_text);

}  // namespace casement
