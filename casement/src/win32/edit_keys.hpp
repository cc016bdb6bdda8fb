#pragma once
// An editing command as the keyboard's chord (Ctrl+C …), for SendInput: the
// engine then does it as the user's own key, clipboard rules and all.
// WebView2 offers no editing call of its own, and a page script's
// document.execCommand is not a user's action (no clipboard).
#include <casement/webview.hpp>

#include <windows.h>

#include <vector>

namespace casement::win32 {

// The chord's presses and releases, in order.
std::vector<INPUT> edit_chord(EditCommand command);

}  // namespace casement::win32
