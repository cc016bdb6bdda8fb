#include "win32/live_window_win32.hpp"

#include "win32/desktop_theme.hpp"
#include "win32/dpi.hpp"

#include <casement/process_info.hpp>
#include <casement/win32/wide_text.hpp>

#include <algorithm>
#include <string>

namespace casement::win32 {

namespace {

double scale_of(UINT dpi) { return static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI; }

std::optional<Monitor> monitor_facts(HMONITOR handle, bool& primary) {
    MONITORINFOEXW info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfoW(handle, &info)) return std::nullopt;
    Monitor monitor;
    if (info.szDevice[0] != L'\0')
        if (auto name = to_utf8(info.szDevice)) monitor.name = std::move(*name);
    monitor.area = area_of(info.rcMonitor);
    monitor.work_area = area_of(info.rcWork);
    monitor.scale_factor = scale_of(monitor_dpi(handle));
    primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
    return monitor;
}

BOOL CALLBACK collect_monitor(HMONITOR handle, HDC, LPRECT, LPARAM list) {
    bool primary = false;
    if (auto monitor = monitor_facts(handle, primary))
        reinterpret_cast<std::vector<FoundMonitor>*>(list)->push_back({std::move(*monitor), primary});
    return TRUE;
}

}  // namespace

WindowActions window_actions(DWORD style, DWORD ex_style, UINT close_state, bool accepts_close) {
    WindowActions actions;
    // WS_CAPTION is two bits (border and dialog frame); a caption needs both.
    actions.decorated = (style & WS_CAPTION) == WS_CAPTION;
    actions.resizable = (style & WS_THICKFRAME) != 0;
    actions.maximizable = (style & WS_MAXIMIZEBOX) != 0;
    actions.minimizable = (style & WS_MINIMIZEBOX) != 0;
    actions.closable =
        accepts_close && (close_state == no_menu_item || (close_state & (MF_GRAYED | MF_DISABLED)) == 0);
    actions.always_on_top = (ex_style & WS_EX_TOPMOST) != 0;
    return actions;
}

Area area_of(const RECT& rect) {
    return Area{{rect.left, rect.top},
                {static_cast<std::uint32_t>(std::max<LONG>(rect.right - rect.left, 0)),
                 static_cast<std::uint32_t>(std::max<LONG>(rect.bottom - rect.top, 0))}};
}

bool fills_monitor(DWORD style, const RECT& client_on_screen, const RECT& monitor) {
    return (style & WS_CAPTION) != WS_CAPTION && monitor.right > monitor.left && monitor.bottom > monitor.top &&
           client_on_screen.left <= monitor.left && client_on_screen.top <= monitor.top &&
           client_on_screen.right >= monitor.right && client_on_screen.bottom >= monitor.bottom;
}

std::optional<int> toggle_maximize_command(bool maximized, DWORD style) {
    if (maximized) return SW_RESTORE;
    if (style & WS_MAXIMIZEBOX) return SW_MAXIMIZE;
    return std::nullopt;
}

std::vector<Monitor> primary_first(std::vector<FoundMonitor> found) {
    std::ranges::stable_partition(found, [](const FoundMonitor& each) { return each.primary; });
    std::vector<Monitor> monitors;
    monitors.reserve(found.size());
    for (auto& each : found) monitors.push_back(std::move(each.monitor));
    return monitors;
}

WindowFacts reported_reading(WindowFacts now, const WindowFacts& before) {
    if (now.minimized) {
        now.inner = before.inner;
        now.outer = before.outer;
    }
    return now;
}

Result<WindowFacts> read_window_facts(HWND window, bool accepts_close) {
    if (!window || !::IsWindow(window)) return fail("the window is gone", ErrorKind::gone);
    // The outer rectangle is GetWindowRect's, invisible resize borders and
    // all: the one SetWindowPos takes, so a place read can be set again as it
    // is. A minimised window is where Windows parks it, as Win32 reports.
    RECT outer{}, client{};
    POINT origin{};
    if (!::GetWindowRect(window, &outer) || !::GetClientRect(window, &client) || !::ClientToScreen(window, &origin))
        return fail("cannot read the window's place: " + os::describe_last_os_error());
    const RECT inner{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    HMENU menu = ::GetSystemMenu(window, FALSE);
    const UINT close_state = menu ? ::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) : no_menu_item;
    const auto actions = window_actions(style, ex_style, close_state, accepts_close);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    const bool on_monitor = ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);

    WindowFacts facts;
    facts.inner = area_of(inner);
    facts.outer = area_of(outer);
    // The DPI the window was sized by; where GetDpiForWindow is missing the
    // system's, at which such a system draws every window.
    facts.scale_factor = scale_of(window_dpi(window));
    facts.fullscreen = on_monitor && fills_monitor(style, inner, monitor.rcMonitor);
    facts.minimized = ::IsIconic(window);
    facts.maximized = ::IsZoomed(window);
    facts.focused = ::GetForegroundWindow() == window;
    facts.visible = ::IsWindowVisible(window);
    facts.enabled = ::IsWindowEnabled(window);
    facts.always_on_top = actions.always_on_top;
    facts.decorated = actions.decorated;
    facts.resizable = actions.resizable;
    facts.maximizable = actions.maximizable;
    facts.minimizable = actions.minimizable;
    facts.closable = actions.closable;
    facts.theme = desktop_theme();
    return facts;
}

void toggle_window_maximized(HWND window) {
    if (!window) return;
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    if (auto command = toggle_maximize_command(::IsZoomed(window), style)) ::ShowWindow(window, *command);
}

Result<DesktopFacts> read_desktop_facts() {
    std::vector<FoundMonitor> found;
    if (!::EnumDisplayMonitors(nullptr, nullptr, &collect_monitor, reinterpret_cast<LPARAM>(&found)))
        return fail("cannot list the monitors: " + os::describe_last_os_error());
    if (found.empty()) return fail("the desktop reports no monitor");
    DesktopFacts desktop;
    desktop.monitors = primary_first(std::move(found));
    // Physical, as the process declared per-monitor DPI awareness before its
    // first window (App::create).
    POINT cursor{};
    if (!::GetCursorPos(&cursor)) return fail("cannot read the pointer's position: " + os::describe_last_os_error());
    desktop.cursor = {cursor.x, cursor.y};
    return desktop;
}

}  // namespace casement::win32
