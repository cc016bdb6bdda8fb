#include "win32/native_window.hpp"

#include "win32/desktop_theme.hpp"
#include "win32/dpi.hpp"
#include "win32/live_window_win32.hpp"

#include <casement/process_info.hpp>
#include <casement/win32/wide_text.hpp>

#include <dwmapi.h>

#include <cmath>
#include <utility>
#include <vector>

namespace casement::win32 {

namespace {

// Posted by a window to itself: read its facts again. The class is the
// program's own, so the application's range is free.
constexpr UINT read_facts_message = WM_APP + 1;

DWORD window_style(const WindowOptions& options) {
    // Without decorations the window is a bare popup with no caption or system menu.
    DWORD style = options.decorations ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
    if (options.resizable) style |= WS_THICKFRAME;
    if (options.minimizable) style |= WS_MINIMIZEBOX;
    // A window that cannot be resized gets no maximize box even when the options allow maximizing.
    if (options.maximizable && options.resizable) style |= WS_MAXIMIZEBOX;
    // Keeps the parent from painting over the web view's child window.
    return style | WS_CLIPCHILDREN;
}

DWORD window_ex_style(const WindowOptions& options) {
    DWORD style = WS_EX_APPWINDOW;
    if (options.always_on_top) style |= WS_EX_TOPMOST;
    if (options.skip_taskbar) style = WS_EX_TOOLWINDOW;
    if (!options.focusable) style |= WS_EX_NOACTIVATE;
    return style;
}

// Logical units are pixels at 96 DPI: 800 at 144 DPI gives 800 * 144 / 96 = 1200. Rounding to
// nearest avoids losing a pixel to truncation.
LONG scaled(double logical, UINT dpi) {
    return static_cast<LONG>(std::lround(logical * dpi / USER_DEFAULT_SCREEN_DPI));
}

// What the window has around its client area now; none while it is minimised.
std::optional<SIZE> frame_around_client(HWND window) {
    RECT outer{}, client{};
    if (::IsIconic(window) || !::GetWindowRect(window, &outer) || !::GetClientRect(window, &client) ||
        client.right <= 0 || client.bottom <= 0)
        return std::nullopt;
    return SIZE{outer.right - outer.left - client.right, outer.bottom - outer.top - client.bottom};
}

void apply_theme(HWND window, std::optional<WindowTheme> theme) {
    const BOOL dark = (theme ? *theme : desktop_theme()) == WindowTheme::dark;
    // 20 since Windows 10 20H1; 19 on the builds before it (from 17763 on).
    constexpr DWORD immersive_dark_mode = 20, immersive_dark_mode_before_20h1 = 19;
    if (FAILED(::DwmSetWindowAttribute(window, immersive_dark_mode, &dark, sizeof(dark))))
        ::DwmSetWindowAttribute(window, immersive_dark_mode_before_20h1, &dark, sizeof(dark));
}

}  // namespace

HICON icon_from_rgba(const Icon& icon) {
    // Exactly four bytes per pixel are required, which keeps i + 3 inside the buffer below and
    // gives CreateIcon as many bytes as the dimensions promise.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
        return nullptr;
    // Windows expects blue first, so red and blue swap places: {10, 20, 30, 255} becomes {30, 20,
    // 10, 255}.
    std::vector<std::uint8_t> bgra(icon.rgba.size());
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        bgra[i] = icon.rgba[i + 2];
        bgra[i + 1] = icon.rgba[i + 1];
        bgra[i + 2] = icon.rgba[i];
        bgra[i + 3] = icon.rgba[i + 3];
    }
    // An empty AND mask: the alpha channel of the colour bits decides. Mask
    // rows are padded to 16 bits.
    std::vector<std::uint8_t> mask(((icon.width + 15) / 16) * 2 * icon.height, 0);
    // For a width of 17 the mask has (17 + 15) / 16 = 2 words, so 4 bytes, per row. The caller
    // owns the returned icon and must destroy it.
    return ::CreateIcon(::GetModuleHandleW(nullptr), static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 32,
                        mask.data(), bgra.data());
}

UINT taskbar_button_created_message() {
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

NativeWindow::NativeWindow(const WindowOptions& options, WindowEvents events)
    : options_(options), events_(std::move(events)) {}

Result<std::unique_ptr<NativeWindow>> NativeWindow::create(const WindowOptions& options,
                                                           const std::wstring& class_name, WindowEvents events) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    if (!::GetClassInfoExW(instance, class_name.c_str(), &existing)) {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.style = CS_HREDRAW | CS_VREDRAW;
        window_class.lpfnWndProc = &NativeWindow::procedure;
        window_class.hInstance = instance;
        window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        window_class.lpszClassName = class_name.c_str();
        if (!::RegisterClassExW(&window_class))
            return fail("cannot register the window class: " + os::describe_last_os_error());
    }
    auto title = to_wide(options.title);
    if (!title) return fail("the window title is not valid UTF-8");

    std::unique_ptr<NativeWindow> window(new NativeWindow(options, std::move(events)));
    // Placed and sized once the window knows its monitor's scale.
    HWND handle = ::CreateWindowExW(window_ex_style(options), class_name.c_str(), title->c_str(),
                                    window_style(options), CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    nullptr, nullptr, instance, window.get());
    if (!handle) return fail("cannot create the window: " + os::describe_last_os_error());
    // Heard also when the program runs elevated and the shell does not.
    if (const UINT taskbar_message = taskbar_button_created_message())
        ::ChangeWindowMessageFilterEx(handle, taskbar_message, MSGFLT_ALLOW, nullptr);
    if (!options.closable)
        ::EnableMenuItem(::GetSystemMenu(handle, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED);
    if (!options.icons.empty()) {
        window->icon_ = icon_from_rgba(options.icons.front());
        if (window->icon_) {
            ::SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon_));
            ::SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon_));
        }
    }
    apply_theme(handle, options.theme);
    window->fit_to_entry();
    // What is told from now on is what changes after this, the first reading.
    if (window->events_.changed)
        if (auto facts = read_window_facts(handle, options.closable)) window->reported_ = *facts;
    return window;
}

NativeWindow::~NativeWindow() {
    drops_.reset();
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (icon_) ::DestroyIcon(icon_);
}

RECT NativeWindow::client_rect() const {
    // Stays all zero once the window is destroyed.
    RECT rect{};
    if (window_) ::GetClientRect(window_, &rect);
    return rect;
}

void NativeWindow::fit_to_entry() {
    const UINT dpi = window_dpi(window_);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE));
    const SIZE outer = outer_size_for_client({scaled(options_.width, dpi), scaled(options_.height, dpi)}, style,
                                             ex_style, dpi, ::GetMenu(window_) != nullptr);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    POINT at{};
    if (options_.center) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
        at.x = monitor.rcWork.left + (monitor.rcWork.right - monitor.rcWork.left - outer.cx) / 2;
        at.y = monitor.rcWork.top + (monitor.rcWork.bottom - monitor.rcWork.top - outer.cy) / 2;
    } else if (options_.x && options_.y) {
        at = {scaled(*options_.x, dpi), scaled(*options_.y, dpi)};
    } else {
        flags |= SWP_NOMOVE;  // the system's default placement
    }
    ::SetWindowPos(window_, nullptr, at.x, at.y, outer.cx, outer.cy, flags);
}

void NativeWindow::set_menu_bar(HMENU menu) {
    if (!window_ || ::GetMenu(window_) == menu) return;
    const RECT before = client_rect();
    // A maximised, minimised or fullscreen window keeps its place.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    RECT outer{};
    ::GetWindowRect(window_, &outer);
    const bool keeps_place =
        ::IsZoomed(window_) || ::IsIconic(window_) ||
        fills_monitor(static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)), outer, monitor.rcMonitor);
    ::SetMenu(window_, menu);
    if (keeps_place) return;
    // Measured rather than computed: a bar too wide for the window wraps onto rows of its own.
    const RECT after = client_rect();
    ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left + (before.right - after.right),
                   outer.bottom - outer.top + (before.bottom - after.bottom),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeWindow::show() {
    if (!window_ || !options_.visible) return;
    int command = options_.focus && options_.focusable ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE;
    if (options_.maximized) command = SW_SHOWMAXIMIZED;
    if (options_.fullscreen) enter_fullscreen();
    ::ShowWindow(window_, command);
    if (options_.always_on_bottom) ::SetWindowPos(window_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::UpdateWindow(window_);
}

void NativeWindow::enter_fullscreen() {
    Windowed windowed;
    windowed.style = ::GetWindowLongPtrW(window_, GWL_STYLE);
    windowed.placement.length = sizeof(windowed.placement);
    ::GetWindowPlacement(window_, &windowed.placement);
    windowed_ = windowed;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    ::SetWindowLongPtrW(window_, GWL_STYLE, (windowed.style & WS_VISIBLE) | WS_POPUP | WS_CLIPCHILDREN);
    ::SetWindowPos(window_, HWND_TOP, monitor.rcMonitor.left, monitor.rcMonitor.top,
                   monitor.rcMonitor.right - monitor.rcMonitor.left, monitor.rcMonitor.bottom - monitor.rcMonitor.top,
                   SWP_FRAMECHANGED);
}

void NativeWindow::toggle_fullscreen() {
    if (!window_) return;
    if (!windowed_) return enter_fullscreen();
    const Windowed windowed = *std::exchange(windowed_, std::nullopt);
    ::SetWindowLongPtrW(window_, GWL_STYLE, windowed.style | (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_VISIBLE));
    ::SetWindowPlacement(window_, &windowed.placement);
    ::SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
}

void NativeWindow::bring_to_front() {
    if (!window_) return;
    // SW_SHOW alone would leave a minimized window minimized.
    if (::IsIconic(window_)) ::ShowWindow(window_, SW_RESTORE);
    ::ShowWindow(window_, SW_SHOW);
    ::SetForegroundWindow(window_);
}

void NativeWindow::destroy() {
    if (window_) ::DestroyWindow(window_);
}

Result<void> NativeWindow::accept_file_drops(FileDropTarget::Report report) {
    if (!window_) return fail("the window is gone", ErrorKind::gone);
    drops_.reset();
    auto registered = FileDropRegistration::register_window(window_, std::move(report));
    if (!registered) return std::unexpected(registered.error());
    drops_ = std::move(*registered);
    return {};
}

void NativeWindow::facts_may_change() {
    if (!events_.changed || reading_posted_ || !window_) return;
    reading_posted_ = ::PostMessageW(window_, read_facts_message, 0, 0);
}

void NativeWindow::report_changes() {
    reading_posted_ = false;
    if (!events_.changed || !reported_ || !window_) return;
    auto now = read_window_facts(window_, accepts_close());
    if (!now) return;
    const WindowFacts before = *reported_;
    reported_ = reported_reading(std::move(*now), before);
    if (!window_changes(before, *reported_).empty()) events_.changed(before, *reported_);
}

void NativeWindow::limit_size(MINMAXINFO& limits) const {
    const UINT dpi = window_dpi(window_);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE));
    const bool menu = ::GetMenu(window_) != nullptr;
    // With a menu bar, the frame as it is: a bar too wide for the window
    // takes more than the one row AdjustWindowRectEx counts.
    const SIZE computed = outer_size_for_client({0, 0}, style, ex_style, dpi, menu);
    const SIZE frame = menu ? frame_around_client(window_).value_or(computed) : computed;
    auto outer = [&](std::optional<double> width, std::optional<double> height, POINT fallback) {
        // An open side keeps the system's limit.
        return POINT{width ? scaled(*width, dpi) + frame.cx : fallback.x,
                     height ? scaled(*height, dpi) + frame.cy : fallback.y};
    };
    limits.ptMinTrackSize = outer(options_.min_width, options_.min_height, limits.ptMinTrackSize);
    limits.ptMaxTrackSize = outer(options_.max_width, options_.max_height, limits.ptMaxTrackSize);
}

LRESULT CALLBACK NativeWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<NativeWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<NativeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Reached before WM_NCCREATE, as Windows sends WM_GETMINMAXINFO earlier for framed windows,
    // and after the link to the object is cut.
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

LRESULT NativeWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    if (events_.message)
        if (auto answered = events_.message(message, wparam, lparam)) return *answered;
    switch (message) {
        case WM_GETMINMAXINFO:
            limit_size(*reinterpret_cast<MINMAXINFO*>(lparam));
            return 0;
        case WM_DPICHANGED: {
            // The system's suggestion keeps the logical size on the new monitor.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                           suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            facts_may_change();
            return 0;
        }
        case WM_SIZE:
            if (events_.resized && wparam != SIZE_MINIMIZED) events_.resized(client_rect());
            facts_may_change();
            return 0;
        case WM_MOVE:
        case WM_ACTIVATE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            facts_may_change();
            break;
        case read_facts_message:
            report_changes();
            return 0;
        case WM_SETTINGCHANGE:
            if (may_change_theme(static_cast<UINT>(wparam), reinterpret_cast<const wchar_t*>(lparam))) {
                // A title bar of the desktop's theme follows it.
                if (!options_.theme) apply_theme(window_, std::nullopt);
                if (events_.theme_setting_changed) events_.theme_setting_changed();
            }
            break;
        case WM_DESTROY:
            // OLE lets go of the target while the window still exists.
            drops_.reset();
            break;
        case WM_CLOSE:
            if (!options_.closable) return 0;
            break;
        case WM_QUERYENDSESSION:
            // The program ends with the session; nothing to ask the user first.
            return TRUE;
        case WM_ENDSESSION:
            if (wparam && events_.session_ending) events_.session_ending();
            return 0;
        case WM_NCDESTROY: {
            HWND gone = window_;
            window_ = nullptr;
            ::SetWindowLongPtrW(gone, GWLP_USERDATA, 0);
            auto destroyed = std::move(events_.destroyed);
            if (destroyed) destroyed();
            return ::DefWindowProcW(gone, message, wparam, lparam);
        }
        default:
            if (message == taskbar_button_created_message() && message != 0) {
                if (events_.taskbar_button_created) events_.taskbar_button_created();
                return 0;
            }
            break;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace casement::win32
