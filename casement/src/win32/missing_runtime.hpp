#pragma once
// What a user without the WebView2 runtime sees: a task dialog that names
// the runtime and links to its download page.
#include <windows.h>

#include <string>

namespace casement::win32 {

inline constexpr wchar_t webview2_download_page[] = L"https://developer.microsoft.com/microsoft-edge/webview2/";

// The dialog's three paragraphs, the link in the task dialog's anchor markup.
std::wstring missing_runtime_content();

// Modal to `owner` (may be null) until the user closes it; the link opens in
// the user's default handler.
void show_missing_runtime_dialog(HWND owner);

}  // namespace casement::win32
