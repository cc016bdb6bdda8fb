/*
 * Picks the engine's top-level windows out of all those created on the display. A new window waits
 * in watched_ and is tested again as its properties arrive; once it passes is_engines() it moves
 * to unclaimed_, from which claim_next() hands windows out in the order they passed. Nothing
 * passes before set_engine() has given the process id, so that call tests the windows already
 * waiting. The tool window and loose dialog tests look only at windows still in watched_ and move
 * nothing.
 */
#include "x11/engine_windows.hpp"

#include <algorithm>

namespace casement::x11 {

bool EngineWindows::set_engine(pid_t browser_pid) {
    engine_ = browser_pid;
    bool found = false;
    // Goes over a copy, since consider() erases from watched_. It stands before the "or" so that
    // it runs for each window; the other way round, the first match would keep the rest from being
    // moved.
    for (auto window : std::vector(watched_)) found = consider(window) || found;
    return found;
}

bool EngineWindows::created(const xcb_create_notify_event_t& created) {
    // Windows with override_redirect, such as menus and tooltips, bypass the window manager and
    // are left out.
    if (created.parent != connection_.root() || created.override_redirect) return false;
    // Watching comes before the test: a property set earlier is seen by the test, a later one is
    // reported as a change, so none slips between.
    connection_.watch(created.window);
    watched_.push_back(created.window);
    return consider(created.window);
}

bool EngineWindows::property_changed(const xcb_property_notify_event_t& changed) {
    // A window already moved or claimed is no longer in the list, so later changes cannot announce
    // it twice.
    if (std::ranges::find(watched_, changed.window) == watched_.end()) return false;
    if (changed.atom != connection_.atom("_NET_WM_PID") && changed.atom != XCB_ATOM_WM_CLASS &&
        changed.atom != connection_.atom("WM_PROTOCOLS"))
        return false;
    return consider(changed.window);
}

// Clearing both lists keeps a window that died unclaimed from being handed out, and a reused id
// from being mistaken for it.
void EngineWindows::destroyed(xcb_window_t window) {
    std::erase(watched_, window);
    std::erase(unclaimed_, window);
}

std::optional<xcb_window_t> EngineWindows::claim_next() {
    if (unclaimed_.empty()) return std::nullopt;
    const xcb_window_t window = unclaimed_.front();
    unclaimed_.erase(unclaimed_.begin());
    return window;
}

bool EngineWindows::is_tool_window(xcb_window_t window) {
    if (std::ranges::find(watched_, window) == watched_.end() || !has_engine_pid(window)) return false;
    auto names = connection_.get(window, XCB_ATOM_WM_CLASS);
    // A class, even one of just NULs, rules the window out; only a missing or empty property
    // passes.
    if (names && !names->bytes.empty()) return false;
    auto owner = connection_.get(window, XCB_ATOM_WM_TRANSIENT_FOR);
    if (owner && !owner->bytes.empty()) return false;
    auto types = connection_.get(window, connection_.atom("_NET_WM_WINDOW_TYPE"));
    auto type_list = types ? types->longs() : std::vector<std::uint32_t>();
    // The first type listed is the preferred one, so it alone decides; no type at all counts as
    // normal.
    if (!type_list.empty() && type_list.front() != connection_.atom("_NET_WM_WINDOW_TYPE_NORMAL")) return false;
    auto protocols = connection_.get(window, connection_.atom("WM_PROTOCOLS"));
    auto list = protocols ? protocols->longs() : std::vector<std::uint32_t>();
    if (std::ranges::find(list, connection_.atom("WM_DELETE_WINDOW")) == list.end()) return false;
    auto attributes = connection_.attributes(window);
    return attributes && !attributes->override_redirect && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

bool EngineWindows::is_tabbed(xcb_window_t window) {
    if (!has_engine_pid(window)) return false;
    auto role = connection_.get(window, connection_.atom("WM_WINDOW_ROLE"));
    if (!role) return false;
    std::string text(role->bytes.begin(), role->bytes.end());
    // Cut at the first NUL, so "browser" passes with or without one at its end.
    if (auto end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text == "browser";
}

bool EngineWindows::is_loose_dialog(xcb_window_t window) {
    if (std::ranges::find(watched_, window) == watched_.end() || !has_engine_pid(window)) return false;
    auto owner = connection_.get(window, XCB_ATOM_WM_TRANSIENT_FOR);
    // An owner property holding 0 counts as no owner here, while is_tool_window() rejects a window
    // for having any value.
    if (owner && !owner->longs().empty() && owner->longs().front() != XCB_NONE) return false;
    auto attributes = connection_.attributes(window);
    return attributes && !attributes->override_redirect && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

bool EngineWindows::has_engine_pid(xcb_window_t window) {
    if (engine_ <= 0) return false;
    auto pid = connection_.get(window, connection_.atom("_NET_WM_PID"));
    auto pids = pid ? pid->longs() : std::vector<std::uint32_t>();
    // Exactly one 32-bit value must be there; another format yields none and fails.
    return pids.size() == 1 && static_cast<pid_t>(pids[0]) == engine_;
}

bool EngineWindows::is_shown(xcb_window_t window) {
    auto attributes = connection_.attributes(window);
    // A window mapped under an unmapped parent is unviewable, and that counts as shown.
    return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

bool EngineWindows::consider(xcb_window_t window) {
    if (!is_engines(window)) return false;
    std::erase(watched_, window);
    unclaimed_.push_back(window);
    return true;
}

// Often false at first, as clients set these properties after creating the window;
// property_changed() then asks again. With no class name set, the class is not tested.
bool EngineWindows::is_engines(xcb_window_t window) {
    if (!has_engine_pid(window)) return false;
    if (!window_class_.empty()) {
        // WM_CLASS: instance NUL class NUL.
        auto names = connection_.get(window, XCB_ATOM_WM_CLASS);
        if (!names) return false;
        std::string both(names->bytes.begin(), names->bytes.end());
        auto instance_end = both.find('\0');
        if (instance_end == std::string::npos) return false;
        // For "web NUL Casement NUL" the first NUL is at 3, the rest starts at 4, and the cut at
        // the next NUL leaves "Casement".
        std::string name = both.substr(instance_end + 1);
        if (auto end = name.find('\0'); end != std::string::npos) name.resize(end);
        if (name != window_class_) return false;
    }
    auto protocols = connection_.get(window, connection_.atom("WM_PROTOCOLS"));
    auto list = protocols ? protocols->longs() : std::vector<std::uint32_t>();
    if (std::ranges::find(list, connection_.atom("WM_DELETE_WINDOW")) == list.end()) return false;
    auto attributes = connection_.attributes(window);
    return attributes && !attributes->override_redirect && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
}

}  // namespace casement::x11
