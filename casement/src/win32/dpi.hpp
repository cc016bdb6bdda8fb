#pragma once
// Per-monitor DPI: declared once per process, and the scale of a window.
#include <windows.h>

namespace casement::win32 {

enum class DpiAwareness { per_monitor_v2, per_monitor, per_monitor_shcore, system, unchanged };

// Before the first window: the newest per-monitor awareness the system offers.
DpiAwareness declare_per_monitor_dpi_awareness();

// The window's dots per inch (96 is 100 %).
UINT window_dpi(HWND window);
// The monitor's effective dots per inch; the system's where the system has
// no per-monitor DPI.
UINT monitor_dpi(HMONITOR monitor);
// The dots per inch of the primary screen, which every monitor had before per-monitor DPI.
UINT system_dpi();

// The outer size whose client area is `client` physical pixels, for the style
// and, with `menu`, a one-row menu bar.
SIZE outer_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi, bool menu = false);

}  // namespace casement::win32
