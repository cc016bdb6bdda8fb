/*
 * Declares the process's DPI awareness and answers questions about scale with the best function
 * the system has. Newer functions are looked up by name at run time, so the program does not
 * depend on them being exported; each query falls back to an older way when the lookup or the call
 * fails. The window and monitor queries both end at system_dpi, which itself falls back to 96.
 */
#include "win32/dpi.hpp"

#include "win32/system_lookup.hpp"

#include <shellscalingapi.h>

namespace casement::win32 {

DpiAwareness declare_per_monitor_dpi_awareness() {
    HMODULE user32 = system_module(L"user32.dll");
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (auto set_context = find_function<SetContext>(user32, "SetProcessDpiAwarenessContext")) {
        // V2 is tried first because a system can have this function and yet refuse the newer
        // context; the first version is then still worth asking for.
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return DpiAwareness::per_monitor_v2;
        if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return DpiAwareness::per_monitor;
        // With both contexts refused, for instance because the awareness was already set, the
        // older functions below are not tried.
        return DpiAwareness::unchanged;
    }
    using SetAwareness = HRESULT(WINAPI*)(int);
    constexpr int process_per_monitor_dpi_aware = 2;
    if (auto set_awareness = find_function<SetAwareness>(system_module(L"shcore.dll"), "SetProcessDpiAwareness")) {
        return SUCCEEDED(set_awareness(process_per_monitor_dpi_aware)) ? DpiAwareness::per_monitor_shcore
                                                                       : DpiAwareness::unchanged;
    }
    using SetAware = BOOL(WINAPI*)();
    if (auto set_aware = find_function<SetAware>(user32, "SetProcessDPIAware"))
        return set_aware() ? DpiAwareness::system : DpiAwareness::unchanged;
    return DpiAwareness::unchanged;
}

UINT window_dpi(HWND window) {
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up on the first call and kept, including a null result, so later calls skip the
    // search.
    static const auto get_dpi_for_window = find_function<GetDpiForWindow>(system_module(L"user32.dll"), "GetDpiForWindow");
    if (get_dpi_for_window) {
        // GetDpiForWindow returns 0 for an invalid window, which must not reach callers as a
        // scale.
        if (UINT dpi = get_dpi_for_window(window)) return dpi;
    }
    return system_dpi();
}

UINT monitor_dpi(HMONITOR monitor) {
    // shcore's GetDpiForMonitor, since Windows 8.1.
    using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
    static const auto get_dpi_for_monitor =
        find_function<GetDpiForMonitor>(system_module(L"shcore.dll"), "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (get_dpi_for_monitor && SUCCEEDED(get_dpi_for_monitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x > 0) return x;
    return system_dpi();
}

UINT system_dpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : USER_DEFAULT_SCREEN_DPI;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

SIZE outer_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi, bool menu) {
    // The client area sits at the origin and the frame grows outwards, so left and top usually
    // turn negative. If 800 pixels of width become -8 to 808, the outer width is 808 - (-8) = 816.
    RECT rect{0, 0, client.cx, client.cy};
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust_for_dpi =
        find_function<AdjustForDpi>(system_module(L"user32.dll"), "AdjustWindowRectExForDpi");
    // AdjustWindowRectEx takes no DPI, so on this path the `dpi` argument has no influence on the
    // frame's size.
    if (!adjust_for_dpi || !adjust_for_dpi(&rect, style, menu, ex_style, dpi))
        ::AdjustWindowRectEx(&rect, style, menu, ex_style);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace casement::win32
