#pragma once
// A top-level Win32 window made from a WindowOptions entry: style, client size
// in logical pixels at the monitor's scale, title, icon, limits and theme.
#include <casement/error.hpp>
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
    // Destroys the window, reporting `destroyed` as a closed one does (also
    // when it is not closable).
    void destroy();

private:
    NativeWindow(const WindowOptions& options, WindowEvents events);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
    void fit_to_entry();
    void limit_size(MINMAXINFO& limits) const;

    WindowOptions options_;
    WindowEvents events_;
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
};

// A native icon from 8-bit RGBA pixels, rows top to bottom; null on failure.
HICON icon_from_rgba(const Icon& icon);

}  // namespace casement::win32
