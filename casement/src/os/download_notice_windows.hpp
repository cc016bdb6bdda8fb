#pragma once
// Notices in the program's name when a download ends, as balloons of the
// notification area (Shell_NotifyIconW). Each notice adds an icon of its own
// with the program's icon and name, shows its balloon there and removes the
// icon once the balloon is gone or clicked, so nothing stays in the
// notification area. The icons' callbacks (NOTIFYICON_VERSION_4) come to a
// message-only window of the main thread.
#include <casement/error.hpp>

#include <windows.h>
#include <shellapi.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace casement::os {

// A balloon's title and text, cut to what the notification area holds.
struct NoticeText {
    std::wstring title, text;
    friend bool operator==(const NoticeText&, const NoticeText&) = default;
};
// "Download complete" or "Download failed", with the file's name.
NoticeText download_notice_text(bool completed, std::wstring_view file_name);

// What one callback message of a notice's icon means, and for which icon.
struct NoticeCallback {
    enum class Event { none, clicked, gone };
    Event event = Event::none;
    UINT icon = 0;
    friend bool operator==(const NoticeCallback&, const NoticeCallback&) = default;
};
// lparam as NOTIFYICON_VERSION_4 sends it: the event in the low word, the icon's id in the high one.
NoticeCallback decode_notice_callback(LPARAM lparam);

class DownloadNotices {
public:
    // The program's name (the icons' tooltip) and icon, which is copied.
    struct Identity {
        std::wstring name;
        HICON icon = nullptr;
    };
    // Main thread. A notice was clicked: its file, empty for a failed download.
    using Clicked = std::function<void(const std::wstring& file)>;

    static Result<std::unique_ptr<DownloadNotices>> create(Identity identity, Clicked clicked);
    // Removes every icon still up.
    ~DownloadNotices();
    DownloadNotices(const DownloadNotices&) = delete;
    DownloadNotices& operator=(const DownloadNotices&) = delete;

    // Main thread. Shows the notice of a download that ended; path is the
    // file's full path. The icon's id, as its callbacks name it.
    Result<UINT> show(bool completed, const std::wstring& path);

    // The icons up now.
    std::size_t shown() const { return files_.size(); }
    // Where the icons' callbacks arrive, as callback_message.
    HWND window() const { return window_; }
    static constexpr UINT callback_message = WM_APP + 1;
    // The most icons up at once: the oldest goes first.
    static constexpr std::size_t max_shown = 8;

private:
    DownloadNotices(Identity identity, Clicked clicked);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void on_callback(LPARAM lparam);
    NOTIFYICONDATAW icon_data(UINT id) const;
    void remove(UINT id);
    UINT next_free_id();

    std::wstring name_;
    HICON icon_ = nullptr;
    Clicked clicked_;
    HWND window_ = nullptr;
    std::map<UINT, std::wstring> files_;  // by icon id
    std::deque<UINT> order_;
    UINT last_id_ = 0;
};

}  // namespace casement::os
