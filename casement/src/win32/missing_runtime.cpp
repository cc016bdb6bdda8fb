/*
 * Builds the text of an error dialog with a clickable link and shows it modally through the task
 * dialog API. Windows reports a click on the link to the callback, which hands the address to the
 * shell.
 */
#include "win32/missing_runtime.hpp"

#include <commctrl.h>
#include <shellapi.h>

namespace casement::win32 {

std::wstring missing_runtime_content() {
    const std::wstring link = webview2_download_page;
    return L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A HREF=\"" + link +
           L"\">" + link +
           L"</A>\n\nYou may have it installed on another user account, but it is not available for this one.\n";
}

namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
    // For this notification lparam points to the HREF text of the clicked anchor.
    if (notification == TDN_HYPERLINK_CLICKED)
        ::ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr, SW_SHOWNORMAL);
    return S_OK;
}

}  // namespace

void show_missing_runtime_dialog(HWND owner) {
    // The config stores only a pointer to this text, so the string must live until
    // TaskDialogIndirect returns.
    const std::wstring content = missing_runtime_content();
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof(config);
    config.hwndParent = owner;
    config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Error";
    config.pszMainIcon = TD_ERROR_ICON;
    config.pszContent = content.c_str();
    config.pfCallback = on_dialog_event;
    // Nothing to do when it cannot be shown: the fatal error follows either way.
    ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace casement::win32
