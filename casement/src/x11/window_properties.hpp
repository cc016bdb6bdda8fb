#pragma once
// The X11 property values that express a window's options, as ICCCM and
// EWMH define them and window managers read them. Plain data: no display.
#include <casement/webview.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace casement::x11 {

// WM_NORMAL_HINTS (ICCCM 4.1.2.3): 18 32-bit fields.
using SizeHints = std::array<std::uint32_t, 18>;
// WM_HINTS (ICCCM 4.1.2.4): 9 32-bit fields.
using WmHints = std::array<std::uint32_t, 9>;
// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
using MotifHints = std::array<std::uint32_t, 5>;

// The client window's size beyond the web view's (the engine's own bars),
// added to the entry's client-area sizes to get window sizes.
struct Extra {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The engine's hints with the entry's limits in place of its own (limits the
// entry leaves open stay the engine's): a window that is not resizable keeps
// its current size. Other fields are the engine's.
SizeHints size_hints(const WindowOptions& window, std::span<const std::uint32_t> engine_hints, Extra extra,
                     std::uint32_t current_width, std::uint32_t current_height);

// A window on the screen: where its client area is and how big, the frame
// the window manager puts around it, and the desktop's work area.
struct Rect {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};
struct Frame {
    std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
};
// When the window with its frame does not fit the work area (a 1280 × 800
// window on a 1366 × 768 screen, or at scale 2 on 1920 × 1080), the client
// area that fits, the request's aspect kept, never below the minimum, with
// the frame centred in the work area (its top left kept in the area when the
// minimum is larger); nothing when it fits.
std::optional<Rect> fitted_on_work_area(Rect client, Frame frame, Rect work_area, std::uint32_t min_width,
                                        std::uint32_t min_height);

// The engine's WM_HINTS with the input field saying whether the window takes the focus.
WmHints wm_hints(const WindowOptions& window, std::span<const std::uint32_t> engine_hints);

// Decorations, and the functions (resize, minimise, maximise, close) the
// window manager offers; move is always allowed.
MotifHints motif_hints(const WindowOptions& window);

// _NET_WM_ICON: for each icon its width, height and ARGB pixels, rows top to bottom.
std::vector<std::uint32_t> net_wm_icon(std::span<const Icon> icons);

// The _NET_WM_STATE atoms to add once the window is mapped.
std::vector<std::string> wanted_states(const WindowOptions& window);

// _GTK_THEME_VARIANT, when the entry names a theme.
std::optional<std::string> theme_variant(const WindowOptions& window);

// Flags and field positions used above.
namespace hints {
inline constexpr std::uint32_t p_min_size = 1u << 4;
inline constexpr std::uint32_t p_max_size = 1u << 5;
inline constexpr std::size_t min_width = 5, min_height = 6, max_width = 7, max_height = 8;
inline constexpr std::uint32_t input_hint = 1u << 0;
inline constexpr std::uint32_t mwm_functions = 1u << 0, mwm_decorations = 1u << 1;
inline constexpr std::uint32_t func_resize = 1u << 1, func_move = 1u << 2, func_minimize = 1u << 3,
                               func_maximize = 1u << 4, func_close = 1u << 5;
}  // namespace hints

}  // namespace casement::x11
