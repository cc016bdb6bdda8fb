#pragma once
// The protocol's Browser domain: the engine's windows and its end.
#include "chromium/cdp/call.hpp"

#include <optional>
#include <string_view>

namespace casement::chromium::cdp::browser {

struct WindowForTarget {
    int window_id = 0;
    long width = 0;  // the window's outer size
    long height = 0;
};
void get_window_for_target(DevToolsConnection& connection, std::string_view session, std::string_view target_id,
                           std::function<void(Result<WindowForTarget>)> found);

enum class WindowState { maximized, fullscreen };
// Only what is given changes.
struct Bounds {
    std::optional<long> left{}, top{}, width{}, height{};
    std::optional<WindowState> window_state{};
    bool empty() const { return !left && !top && !width && !height && !window_state; }
};
void set_window_bounds(DevToolsConnection& connection, std::string_view session, int window_id, const Bounds& bounds,
                       Done done = nullptr);

// Closes every window; the engine writes its profile and exits.
void close(DevToolsConnection& connection, std::string_view session);

}  // namespace casement::chromium::cdp::browser
