/*
 * Shows each ended download as a balloon on a notification area icon of its own and reports clicks
 * on it. Showing adds the icon, switches it to version 4 callbacks, then attaches the balloon; a
 * failure after the add takes the icon down again. Callbacks reach a message-only window, where
 * the icon's id finds the file, the icon is removed and a click is passed on. The file map and the
 * order queue hold the same ids, so both change together.
 */
#include "os/download_notice_windows.hpp"

#include <algorithm>
#include <cwchar>

namespace casement::os {

namespace {

constexpr wchar_t window_class[] = L"casement.download-notices";

// At most `room` UTF-16 units, an ellipsis in place of the cut end, no
// surrogate pair split.
std::wstring cut_to(std::wstring_view text, std::size_t room) {
    if (text.size() <= room) return std::wstring(text);
    std::size_t keep = room - 1;
    // A high surrogate in the last kept place would lose its other half, so it is dropped too and
    // the result is one unit shorter.
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    std::wstring cut(text.substr(0, keep));
    cut += L'\u2026';
    return cut;
}

template <std::size_t N>
void copy_into(wchar_t (&field)[N], std::wstring_view text) {
    // One unit of the field is kept back for the terminating null.
    const auto fitted = cut_to(text, N - 1);
    std::wmemcpy(field, fitted.data(), fitted.size());
    field[fitted.size()] = L'\0';
}

// Both separators count. A path ending in one gives an empty name, which download_notice_text
// replaces.
std::wstring_view file_name_of(std::wstring_view path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

NoticeText download_notice_text(bool completed, std::wstring_view file_name) {
    // A balloon with no text is taken for "remove the balloon".
    const std::wstring_view name = file_name.empty() ? std::wstring_view(L"Unnamed download") : file_name;
    // Only there for the size of szInfo, so the text already fits when show copies it.
    NOTIFYICONDATAW fields{};
    return {completed ? L"Download complete" : L"Download failed", cut_to(name, std::size(fields.szInfo) - 1)};
}

// For example 0x00030405 has NIN_BALLOONUSERCLICK (0x0405) in its low word and 3 in its high one:
// icon 3 was clicked.
NoticeCallback decode_notice_callback(LPARAM lparam) {
    using Event = NoticeCallback::Event;
    const UINT icon = HIWORD(lparam);
    switch (LOWORD(lparam)) {
        // The balloon, or the icon that stands for it while it shows.
        case NIN_BALLOONUSERCLICK:
        case NIN_SELECT:
        case NIN_KEYSELECT: return {Event::clicked, icon};
        case NIN_BALLOONTIMEOUT:
        case NIN_BALLOONHIDE: return {Event::gone, icon};
        default: return {Event::none, icon};
    }
}

Result<std::unique_ptr<DownloadNotices>> DownloadNotices::create(Identity identity, Clicked clicked) {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    kind.lpfnWndProc = &DownloadNotices::procedure;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.lpszClassName = window_class;
    // The class outlives any one object, so a second create finds it registered and carries on.
    if (!::RegisterClassExW(&kind) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the notices' window class");
    std::unique_ptr<DownloadNotices> notices(new DownloadNotices(std::move(identity), std::move(clicked)));
    notices->window_ = ::CreateWindowExW(0, window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         kind.hInstance, nullptr);
    if (!notices->window_) return fail("cannot create the notices' window");
    ::SetWindowLongPtrW(notices->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(notices.get()));
    return notices;
}

// The icon is copied even when it is the system's shared one, so the destructor always has its own
// to destroy.
DownloadNotices::DownloadNotices(Identity identity, Clicked clicked)
    : name_(std::move(identity.name)),
      icon_(::CopyIcon(identity.icon ? identity.icon : ::LoadIconW(nullptr, IDI_APPLICATION))),
      clicked_(std::move(clicked)) {}

// Icons go before the window, because each is identified to the shell by that window and its id.
// Each remove shortens order_, which ends the loop.
DownloadNotices::~DownloadNotices() {
    while (!order_.empty()) remove(order_.front());
    if (window_) ::DestroyWindow(window_);
    if (icon_) ::DestroyIcon(icon_);
}

NOTIFYICONDATAW DownloadNotices::icon_data(UINT id) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window_;
    data.uID = id;
    return data;
}

UINT DownloadNotices::next_free_id() {
    // The callback carries the id in 16 bits; 0 is never one.
    do last_id_ = last_id_ % 0xFFFF + 1;
    while (files_.contains(last_id_));
    return last_id_;
}

Result<UINT> DownloadNotices::show(bool completed, const std::wstring& path) {
    if (files_.size() >= max_shown) remove(order_.front());
    const UINT id = next_free_id();
    auto icon = icon_data(id);
    // Version 4 hides the standard tooltip unless NIF_SHOWTIP asks for it.
    icon.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_SHOWTIP;
    icon.uCallbackMessage = callback_message;
    icon.hIcon = icon_;
    copy_into(icon.szTip, name_);
    if (!::Shell_NotifyIconW(NIM_ADD, &icon)) return fail("the notification area took no icon");
    // Recorded only once the icon exists, and before the next step that can fail, so remove can
    // undo everything. A failed download keeps an empty path, which is what its click reports.
    files_[id] = completed ? path : std::wstring();
    order_.push_back(id);
    // The version can only be set on an icon already added. Without it the callbacks would not
    // carry the id where decode_notice_callback reads it.
    icon.uVersion = NOTIFYICON_VERSION_4;
    if (!::Shell_NotifyIconW(NIM_SETVERSION, &icon)) {
        remove(id);
        return fail("the notification area does not speak version 4");
    }
    const auto text = download_notice_text(completed, file_name_of(path));
    auto balloon = icon_data(id);
    balloon.uFlags = NIF_INFO;
    copy_into(balloon.szInfoTitle, text.title);
    copy_into(balloon.szInfo, text.text);
    // NIIF_USER makes the balloon use hBalloonIcon, and quiet time can hold the balloon back.
    balloon.dwInfoFlags = NIIF_USER | NIIF_RESPECT_QUIET_TIME;
    balloon.hBalloonIcon = icon_;
    if (!::Shell_NotifyIconW(NIM_MODIFY, &balloon)) {
        remove(id);
        return fail("the notification area showed no balloon");
    }
    return id;
}

void DownloadNotices::remove(UINT id) {
    auto data = icon_data(id);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    files_.erase(id);
    std::erase(order_, id);
}

void DownloadNotices::on_callback(LPARAM lparam) {
    const auto callback = decode_notice_callback(lparam);
    const auto found = files_.find(callback.icon);
    // Other mouse events on the icon end here, as do late callbacks for an icon already removed,
    // so a notice is reported at most once.
    if (callback.event == NoticeCallback::Event::none || found == files_.end()) return;
    // A copy, since remove erases the entry it comes from.
    const auto file = found->second;
    // Gone from the notification area first: the handler may take its time.
    remove(callback.icon);
    if (callback.event == NoticeCallback::Event::clicked && clicked_) clicked_(file);
}

LRESULT CALLBACK DownloadNotices::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<DownloadNotices*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent while the window is being created arrive before the pointer is stored; self is
    // null then and they get the default handling.
    if (self && message == callback_message) {
        self->on_callback(lparam);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace casement::os
