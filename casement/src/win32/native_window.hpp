#pragma once
// A top-level Win32 window made from a WindowOptions entry: style, client size
// in logical pixels at the monitor's scale, title, icon, limits and theme.
#include "win32/file_drop_target.hpp"

#include <casement/error.hpp>
#include <casement/live_window.hpp>
#include <casement/webview.hpp>

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace casement::win32 {

struct WindowEvents {
    // The client area changed size (physical pixels).
    std::function<void(RECT client)> resized;
    // The window is destroyed; the object may be released after this returns.
    std::function<void()> destroyed;
    // The session ends (WM_ENDSESSION, TRUE): Windows may end the process
    // once this returns.
    std::function<void()> session_ending;
    // The taskbar made this window's button (again after the shell restarts).
    std::function<void()> taskbar_button_created;
    // What pages hear of changed (the scale, the client area's size or
    // place, the focus): the facts last reported and the ones now. Read once
    // the messages that may change them (WM_SIZE, WM_MOVE, WM_ACTIVATE,
    // WM_SETFOCUS, WM_KILLFOCUS, WM_DPICHANGED) are handled, from a message
    // the window posts itself: one reading per burst, so a move and resize
    // together is one report, and the focus is read once Windows has settled it.
    std::function<void(const WindowFacts& before, const WindowFacts& after)> changed;
    // The desktop's theme may have changed (WM_SETTINGCHANGE for the app mode
    // or high contrast). Runs inside the message, which another process may
    // have sent: nothing that calls out of the process belongs here.
    std::function<void()> theme_setting_changed;
    // Sees each message first (the window's menu); a value answers it there.
    std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)> message;
};

// The message the taskbar sends a window once its button exists.
UINT taskbar_button_created_message();

class NativeWindow {
public:
    // Creates the window hidden; show() puts it on screen as the entry says.
    static Result<std::unique_ptr<NativeWindow>> create(const WindowOptions& options, const std::wstring& class_name,
                                                        WindowEvents events);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    HWND handle() const { return window_; }
    // The entry's icon; null without one.
    HICON icon() const { return icon_; }
    // False when the window refuses WM_CLOSE (the entry is not closable).
    bool accepts_close() const { return options_.closable; }
    RECT client_rect() const;
    // The menu bar (null: none), which stays its owner's; the window grows or
    // shrinks by the bar so that the client area keeps its size.
    void set_menu_bar(HMENU menu);
    void show();
    void bring_to_front();
    // Covers the whole monitor without a frame, or puts the window back as it was.
    void toggle_fullscreen();
    // Destroys the window, reporting `destroyed` as a closed one does (also
    // when it is not closable).
    void destroy();
    // Takes the files dragged onto the window, from now until it is
    // destroyed, away from any window inside it (the web view) and reports
    // them. The thread needs OleInitialize.
    Result<void> accept_file_drops(FileDropTarget::Report report);
    // The window's drop target while it takes file drops; null otherwise.
    IDropTarget* file_drop_target() const { return drops_ ? drops_->target() : nullptr; }

private:
    NativeWindow(const WindowOptions& options, WindowEvents events);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void fit_to_entry();
    void limit_size(MINMAXINFO& limits) const;
    // A message changed what pages hear of: a reading is posted, once.
    void facts_may_change();
    void report_changes();

    WindowOptions options_;
    WindowEvents events_;
    // While fullscreen: the style and place to go back to.
    struct Windowed {
        LONG_PTR style = 0;
        WINDOWPLACEMENT placement{};
    };
    std::optional<Windowed> windowed_;
    void enter_fullscreen();
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    std::optional<WindowFacts> reported_;  // with `changed`: the last reading told
    bool reading_posted_ = false;
    std::unique_ptr<FileDropRegistration> drops_;
};

// A native icon from 8-bit RGBA pixels, rows top to bottom; null on failure.
HICON icon_from_rgba(const Icon& icon);

}  // namespace casement::win32
