/*
 * Turns a window's options into the raw values of X11 properties, and works out a smaller client
 * rectangle when a window with its frame overflows the work area. The functions are pure: they
 * keep no state, make no X calls and can run in any order. Size and input hints start from a copy
 * of the engine's fields and overwrite just what the entry decides, while the other values are
 * built from the options or icons alone.
 */
#include "x11/window_properties.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace casement::x11 {

namespace {

std::uint32_t pixels(double logical, std::uint32_t extra) {
    // X sizes are 32-bit; the entry's are positive but unbounded.
    const double value = std::ceil(logical) + extra;
    // The range is checked while the value is still a double, because casting one that does not
    // fit 32 bits is undefined. The result lies between 1 and the largest signed 32-bit number.
    return value >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                             : static_cast<std::uint32_t>(std::max(1.0, value));
}

}  // namespace

SizeHints size_hints(const WindowOptions& window, std::span<const std::uint32_t> engine_hints, Extra extra,
                     std::uint32_t current_width, std::uint32_t current_height) {
    SizeHints out{};
    // Copies no more than both sides hold: fields missing from a short property stay zero, and
    // surplus ones are dropped.
    std::copy_n(engine_hints.begin(), std::min(engine_hints.size(), out.size()), out.begin());
    using namespace hints;
    if (!window.resizable) {
        out[0] |= p_min_size | p_max_size;
        // Equal minimum and maximum are how a fixed size is expressed to a window manager. The
        // entry's own limits play no part here.
        out[min_width] = out[max_width] = current_width;
        out[min_height] = out[max_height] = current_height;
        return out;
    }
    // Limits the entry leaves open stay the engine's own.
    if (window.min_width || window.min_height) {
        // Read before the flag is set below, since afterwards the engine's own minimum could not
        // be told from an unset field. With only a minimum width of 400, no extra and no engine
        // minimum, the result is 400 by 1.
        const bool engine_min = out[0] & p_min_size;
        out[0] |= p_min_size;
        if (window.min_width) out[min_width] = pixels(*window.min_width, extra.width);
        else if (!engine_min) out[min_width] = 1;
        if (window.min_height) out[min_height] = pixels(*window.min_height, extra.height);
        else if (!engine_min) out[min_height] = 1;
    }
    if (window.max_width || window.max_height) {
        const bool engine_max = out[0] & p_max_size;
        // The flag covers both maximum fields, so a side nobody limits needs a huge value; a
        // leftover zero would be announced as a maximum of zero.
        const auto unbounded = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
        out[0] |= p_max_size;
        if (window.max_width) out[max_width] = pixels(*window.max_width, extra.width);
        else if (!engine_max) out[max_width] = unbounded;
        if (window.max_height) out[max_height] = pixels(*window.max_height, extra.height);
        else if (!engine_max) out[max_height] = unbounded;
    }
    return out;
}

std::optional<Rect> fitted_on_work_area(Rect client, Frame frame, Rect work_area, std::uint32_t min_width,
                                        std::uint32_t min_height) {
    // Summed in 64 bits so that a huge client size plus its frame cannot wrap and seem to fit.
    const std::uint64_t outer_width = std::uint64_t{client.width} + frame.left + frame.right;
    const std::uint64_t outer_height = std::uint64_t{client.height} + frame.top + frame.bottom;
    if (client.width == 0 || client.height == 0 || work_area.width == 0 || work_area.height == 0) return std::nullopt;
    if (outer_width <= work_area.width && outer_height <= work_area.height) return std::nullopt;
    // Space left for the client inside the frame, at least 1 so the unsigned subtraction does not
    // wrap when the frame fills the area.
    const auto room = [](std::uint32_t area, std::uint32_t a, std::uint32_t b) {
        return area > a + b ? area - a - b : 1u;
    };
    // The tighter side sets one scale for both. A 1280 by 800 client with a 30 pixel title bar in
    // a 1366 by 730 area has 700 rows left, so the scale is 0.875 and the result 1120 by 700.
    const double scale = std::min(static_cast<double>(room(work_area.width, frame.left, frame.right)) / client.width,
                                  static_cast<double>(room(work_area.height, frame.top, frame.bottom)) / client.height);
    Rect fitted;
    // Each minimum applies to its own side after scaling, so it can break the aspect or push the
    // window past the area again.
    fitted.width = std::max(min_width, static_cast<std::uint32_t>(std::floor(client.width * std::min(scale, 1.0))));
    fitted.height = std::max(min_height, static_cast<std::uint32_t>(std::floor(client.height * std::min(scale, 1.0))));
    // Centred; one held larger by its minimum keeps its title bar in the area.
    const auto centred = [](std::int32_t origin, std::uint32_t area, std::uint64_t outer) {
        // Signed, because the outer size may exceed the area; the negative offset then becomes 0.
        // In the example above x moves in by (1366 - 1120) / 2 = 123.
        const auto offset = (static_cast<std::int64_t>(area) - static_cast<std::int64_t>(outer)) / 2;
        return static_cast<std::int32_t>(origin + std::max<std::int64_t>(offset, 0));
    };
    // The frame's top left, where a window manager places a window of north-west gravity.
    fitted.x = centred(work_area.x, work_area.width, std::uint64_t{fitted.width} + frame.left + frame.right);
    fitted.y = centred(work_area.y, work_area.height, std::uint64_t{fitted.height} + frame.top + frame.bottom);
    return fitted;
}

WmHints wm_hints(const WindowOptions& window, std::span<const std::uint32_t> engine_hints) {
    WmHints out{};
    std::copy_n(engine_hints.begin(), std::min(engine_hints.size(), out.size()), out.begin());
    // Without this flag a window manager disregards the input field, and a 0 there would have no
    // effect.
    out[0] |= hints::input_hint;
    out[1] = window.focusable ? 1 : 0;
    return out;
}

MotifHints motif_hints(const WindowOptions& window) {
    using namespace hints;
    std::uint32_t functions = func_move;
    if (window.resizable) functions |= func_resize;
    if (window.minimizable) functions |= func_minimize;
    if (window.maximizable) functions |= func_maximize;
    if (window.closable) functions |= func_close;
    // Both flags are set so that a decorations value of 0 is read as none rather than as
    // unspecified.
    return {mwm_functions | mwm_decorations, functions, window.decorations ? 1u : 0u, 0, 0};
}

std::vector<std::uint32_t> net_wm_icon(std::span<const Icon> icons) {
    std::vector<std::uint32_t> out;
    for (const auto& icon : icons) {
        const std::size_t count = std::size_t{icon.width} * icon.height;
        // A mismatched icon is skipped whole: the loop below would read past its pixels, or the
        // announced size would not match the data, and readers find the next icon by that size.
        if (count == 0 || icon.rgba.size() != count * 4) continue;
        out.push_back(icon.width);
        out.push_back(icon.height);
        for (std::size_t i = 0; i < count; ++i) {
            const auto* p = &icon.rgba[i * 4];
            // Bytes R, G, B, A become one ARGB number: 11 22 33 FF in hex gives FF112233. The
            // alpha is widened first so that the shift by 24 stays unsigned.
            out.push_back(std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]);
        }
    }
    return out;
}

// Each option is judged alone, so above and below both appear if both are set. Options that are
// off add no name, which does not ask for a state's removal.
std::vector<std::string> wanted_states(const WindowOptions& window) {
    std::vector<std::string> states;
    if (window.always_on_top) states.emplace_back("_NET_WM_STATE_ABOVE");
    if (window.always_on_bottom) states.emplace_back("_NET_WM_STATE_BELOW");
    if (window.skip_taskbar) states.emplace_back("_NET_WM_STATE_SKIP_TASKBAR");
    if (window.visible_on_all_workspaces) states.emplace_back("_NET_WM_STATE_STICKY");
    return states;
}

std::optional<std::string> theme_variant(const WindowOptions& window) {
    if (!window.theme) return std::nullopt;
    return *window.theme == WindowTheme::dark ? "dark" : "light";
}

}  // namespace casement::x11
