#pragma once
// A window and the desktop as Win32 reports them now, in physical pixels on
// the virtual screen (the process is per-monitor DPI aware), and the
// maximise toggle. The helpers that only decide are pure, for tests.
#include <casement/error.hpp>
#include <casement/live_window.hpp>

#include <windows.h>

#include <optional>
#include <vector>

namespace casement::win32 {

// What a window's styles and its system menu allow.
struct WindowActions {
    bool decorated = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool always_on_top = false;
    friend bool operator==(const WindowActions&, const WindowActions&) = default;
};

// GetMenuState's answer when the menu or the item is missing.
inline constexpr UINT no_menu_item = 0xFFFFFFFF;

// close_state: GetMenuState of SC_CLOSE in the window's system menu, or
// no_menu_item; accepts_close: whether the window procedure lets WM_CLOSE
// through. Both count, since a window without WS_SYSMENU may have no menu
// to grey (Wine gives it none).
WindowActions window_actions(DWORD style, DWORD ex_style, UINT close_state, bool accepts_close);

// A rectangle as an area; an inverted one is empty.
Area area_of(const RECT& rect);

// Fullscreen as NativeWindow makes it: no caption, and the client area
// (on the screen) covers the whole monitor.
bool fills_monitor(DWORD style, const RECT& client_on_screen, const RECT& monitor);

// The ShowWindow command that toggles maximised: restore when maximised,
// maximise when the style has a maximise box; none otherwise (a fullscreen
// window has none, and maximising would shrink it to the work area).
std::optional<int> toggle_maximize_command(bool maximized, DWORD style);

struct FoundMonitor {
    Monitor monitor;
    bool primary = false;
};
// The primary monitor first, then the others in the order they were found.
std::vector<Monitor> primary_first(std::vector<FoundMonitor> found);

// The reading a window's changes are told from: while it is minimised, the
// place and size it had before (Windows parks a minimised window far off
// the screen with an empty client area), so that pages hear of no move or
// resize until it is restored somewhere else; the rest as read now.
WindowFacts reported_reading(WindowFacts now, const WindowFacts& before);

// The window as it is now; gone when the handle is null or no window.
Result<WindowFacts> read_window_facts(HWND window, bool accepts_close);
void toggle_window_maximized(HWND window);
Result<DesktopFacts> read_desktop_facts();

}  // namespace casement::win32
