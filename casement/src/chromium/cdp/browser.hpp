#pragma once
// The protocol's Browser domain: the engine's windows and its end.
#include "chromium/cdp/call.hpp"

#include <optional>
#include <string>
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

// Downloads go where the engine puts them (the user's download folder), and
// each is reported: DownloadWillBegin, then DownloadProgress.
void report_downloads(DevToolsConnection& connection, std::string_view session, Done done = nullptr);

struct DownloadWillBegin {
    std::string guid;
    std::string suggested_filename;
    friend bool operator==(const DownloadWillBegin&, const DownloadWillBegin&) = default;
};
struct DownloadProgress {
    enum class State { in_progress, completed, canceled };
    std::string guid;
    double total_bytes = 0;  // 0: unknown
    double received_bytes = 0;
    State state = State::in_progress;
    std::string file_path;  // once completed
    friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// Closes every window; the engine writes its profile and exits.
void close(DevToolsConnection& connection, std::string_view session);

}  // namespace casement::chromium::cdp::browser
