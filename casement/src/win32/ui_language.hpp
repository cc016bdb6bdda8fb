#pragma once
// The language the user reads Windows in, for the web engine's own texts.
#include <string>

namespace casement::win32 {

// The locale name of the user's default UI language ("en-US", or a neutral
// name such as "de"); empty when the system cannot name it.
std::wstring user_ui_language();

}  // namespace casement::win32
