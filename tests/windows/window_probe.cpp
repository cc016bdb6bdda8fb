// Reads the running program's windows back through Win32, from beside it
// under the same Wine prefix, as a user's tool would:
//   window_probe icon     prints the program's window icon as X11's
//                         _NET_WM_ICON cardinals (width, height, ARGB...)
//   window_probe dialog   waits for the main window and the missing-runtime
//                         dialog, checks them and the data folder, then
//                         presses the dialog's button
//   window_probe end-session
//                         waits for the main window and the dialog, then
//                         tells the main window the session ends, as Windows
//                         does at log-off
// Exit status 0 when everything is as expected; each fault on stdout.
#include "context/shell_context.hpp"

#include <casement/win32/wide_text.hpp>

#include "wait_for.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Only check_dialog turns this count into an exit status; print_icon reports failure through its
// own return value.
int faults = 0;

// Records a fault and carries on, so one run can report several. It does not stop the caller,
// which must still test a handle itself before using it.
void expect(bool condition, const std::string& what) {
    if (condition) return;
    ++faults;
    std::printf("FAULT: %s\n", what.c_str());
}

std::string utf8(const std::wstring& text) { return casement::win32::to_utf8(text).value_or("(not UTF-16)"); }

std::wstring window_text(HWND window) {
    // The reported length leaves out the terminating null, hence the extra character. The resize
    // then keeps only what was copied: for "OK" the buffer holds 3 characters and shrinks to 2. A
    // failed read gives an empty string.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring class_of(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

using quorvanta::testing::wait_for;

HWND top_level_window(const wchar_t* title) {
    return wait_for([&]() -> HWND {
        HWND window = ::FindWindowW(nullptr, title);
        // A window can exist before it is shown, so a hidden one counts as not found and polling
        // goes on. After the deadline the caller gets null.
        return window && ::IsWindowVisible(window) ? window : nullptr;
    });
}

std::vector<HWND> descendants(HWND parent) {
    std::vector<HWND> found;
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) {
            // A Win32 callback cannot capture, so the vector's address travels in the LPARAM. The
            // enumeration finishes before the call returns, so the local is still alive here. It
            // also visits children of children.
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

int print_icon() {
    const auto context = quorvanta::context::make_shell_context();
    if (!context.default_window_icon) return 1;
    const auto& icon = *context.default_window_icon;
    std::printf("%u, %u", icon.width, icon.height);
    // Steps by whole pixels; an incomplete one at the end is dropped, and an empty buffer prints
    // only the size.
    for (std::size_t i = 0; i + 3 < icon.rgba.size(); i += 4) {
        // Moves alpha from last to first: bytes 11 22 33 FF (hex) become 0xFF112233, printed as
        // 4279312947. Widening before the shift keeps a high alpha out of the sign bit of an int.
        const std::uint32_t argb = std::uint32_t{icon.rgba[i + 3]} << 24 | std::uint32_t{icon.rgba[i]} << 16 |
                                   std::uint32_t{icon.rgba[i + 1]} << 8 | icon.rgba[i + 2];
        std::printf(", %u", argb);
    }
    std::printf("\n");
    return 0;
}

void check_main_window() {
    HWND main = top_level_window(L"Quorvanta");
    expect(main != nullptr, "no visible window titled Quorvanta");
    if (!main) return;
    RECT client{};
    ::GetClientRect(main, &client);
    // One monitor here, so its scale is the system's.
    const UINT dpi = ::GetDpiForSystem();
    // 96 dpi is a scale of 100%, so at 144 dpi the expected area is 1920 x 1200.
    const LONG width = ::MulDiv(1280, static_cast<int>(dpi), 96), height = ::MulDiv(800, static_cast<int>(dpi), 96);
    expect(client.right == width && client.bottom == height,
           "client area " + std::to_string(client.right) + " x " + std::to_string(client.bottom) + " at " +
               std::to_string(dpi) + " dpi, expected " + std::to_string(width) + " x " + std::to_string(height));
}

void check_data_folder() {
    PWSTR base = nullptr;
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &base))) {
        expect(false, "no local application-data folder");
        return;
    }
    const std::wstring folder = std::wstring(base) + L"\\com.kemra.quorvanta";
    ::CoTaskMemFree(base);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    // The failure value has every bit set, the directory bit included, so it must be ruled out
    // first.
    expect(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY),
           "no data folder " + utf8(folder));
}

// The two window waits run one after the other, each with its own deadline. Without a dialog the
// function ends early, and the data folder goes unchecked.
int check_dialog() {
    check_main_window();
    HWND dialog = top_level_window(L"Error");
    expect(dialog != nullptr, "no visible dialog titled Error");
    if (!dialog) return 1;
    std::wstring texts;
    HWND ok_button = nullptr;
    int buttons = 0;
    for (HWND child : descendants(dialog)) {
        const std::wstring kind = class_of(child), text = window_text(child);
        std::printf("control %s: \"%s\"\n", utf8(kind).c_str(), utf8(text).c_str());
        // Window class names ignore case, so the comparison does too. Hidden buttons are not
        // counted.
        if (::CompareStringOrdinal(kind.c_str(), -1, L"Button", -1, TRUE) == CSTR_EQUAL && ::IsWindowVisible(child)) {
            ++buttons;
            if (text == L"OK") ok_button = child;
        }
        // The separator marks where each control's text ends, so the search below cannot match
        // content that runs on into more text or spans two controls.
        texts += text + L"\x1f";
    }
    // The content, whole: three paragraphs, the link in anchor markup, a final line break.
    const std::wstring link = L"https://developer.microsoft.com/microsoft-edge/webview2/";
    const std::wstring content =
        L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from <A HREF=\"" + link +
        L"\">" + link + L"</A>\n\nYou may have it installed on another user account, but it is not available for this one.\n";
    expect(texts.find(content + L"\x1f") != std::wstring::npos, "no control holds the content: " + utf8(content));
    expect(buttons == 1 && ok_button, "the dialog has " + std::to_string(buttons) + " buttons, expected OK alone");
    check_data_folder();
    // Comes last because the click may close the dialog whose controls were read above. Posting
    // returns without waiting for the click to be handled, and it happens even when faults were
    // found.
    if (ok_button) ::PostMessageW(ok_button, BM_CLICK, 0, 0);
    return faults == 0 ? 0 : 1;
}

// As the system asks: first whether the session may end, then that it ends.
int end_session() {
    HWND main = top_level_window(L"Quorvanta");
    expect(main != nullptr, "no visible window titled Quorvanta");
    expect(top_level_window(L"Error") != nullptr, "no visible dialog titled Error");
    if (!main) return 1;
    DWORD_PTR answer = 0;
    const bool answered =
        ::SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000, &answer) != 0;
    expect(answered && answer == TRUE, "WM_QUERYENDSESSION was answered " + std::to_string(answer) + ", expected TRUE");
    // The program ends while it handles this one, so there is no answer to read.
    ::SendMessageTimeoutW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 60000, &answer);
    return faults == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Sizes in physical pixels, as the program sees its own.
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"icon") return print_icon();
    if (mode == L"dialog") return check_dialog();
    if (mode == L"end-session") return end_session();
    std::printf("usage: window_probe icon|dialog|end-session\n");
    return 2;
}
