/*
 * Reads the state of a window and of the desktop from the X server and turns it into plain facts.
 * read_window collects the raw values in one batch, and window_facts combines them with the entry
 * without asking the server. read_desktop tries RandR monitors, then CRTCs, then the whole screen,
 * and has clip_work_areas give each monitor its part of the desktop's work area. A missing window
 * property leaves its part of the reading at the default, whereas an unreadable screen size or
 * pointer makes read_desktop fail.
 */
#include "x11/live_reading.hpp"

#include <xcb/randr.h>

#include <algorithm>

namespace casement::x11 {

namespace {

bool has(const std::vector<std::string>& states, std::string_view state) {
    return std::ranges::find(states, state) != states.end();
}

// Summed in 64 bits, because a 32-bit position plus an unsigned 32-bit width can exceed either
// type.
std::int64_t right(const Area& area) { return std::int64_t(area.position.x) + area.size.width; }
std::int64_t bottom(const Area& area) { return std::int64_t(area.position.y) + area.size.height; }

// A negative width or height becomes 0; cast straight to unsigned it would turn into a huge size.
// The position is narrowed as it is, so callers must pass one that fits 32 bits.
Area area_of(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    return Area{{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)},
                {static_cast<std::uint32_t>(std::max<std::int64_t>(width, 0)),
                 static_cast<std::uint32_t>(std::max<std::int64_t>(height, 0))}};
}

// The name in the reply has no terminating zero, so its length is passed along. An empty result
// means the name could not be read, and the monitor then stays unnamed.
std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
    auto name = reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!name) return {};
    return std::string(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
}

// RandR 1.5: the monitors the server (or the user, with xrandr --setmonitor) defines.
std::vector<Monitor> randr_monitors(xcb_connection_t* c, xcb_window_t root) {
    std::vector<Monitor> monitors;
    // The 1 asks for active monitors only. A server without this request gives no reply, and the
    // empty list sends read_desktop on to the CRTCs.
    auto got = reply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr));
    if (!got) return monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(got.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const auto& info = *it.data;
        Monitor monitor;
        if (auto name = atom_name(c, info.name); !name.empty()) monitor.name = name;
        monitor.area = area_of(info.x, info.y, info.width, info.height);
        // The primary monitor goes to the front; the others keep the server's order.
        if (info.primary) monitors.insert(monitors.begin(), monitor);
        else monitors.push_back(monitor);
    }
    return monitors;
}

// Older servers: each active CRTC, named by its first output.
std::vector<Monitor> randr_crtcs(xcb_connection_t* c, xcb_window_t root) {
    std::vector<Monitor> monitors;
    // The "current" form returns what the server already knows, without probing the outputs again,
    // which can be slow.
    auto resources = reply(xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    if (!resources) return monitors;
    auto primary = reply(xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, root), nullptr));
    const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_crtcs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        auto crtc = reply(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), nullptr));
        // A CRTC without a mode is switched off and shows nothing.
        if (!crtc || crtc->mode == XCB_NONE || crtc->width == 0) continue;
        Monitor monitor;
        monitor.area = area_of(crtc->x, crtc->y, crtc->width, crtc->height);
        bool is_primary = false;
        if (xcb_randr_get_crtc_info_outputs_length(crtc.get()) > 0) {
            // Where a CRTC drives several outputs, the first one decides both the name and whether
            // it is primary. Without a reply about the primary output none is marked, and the
            // server's order stands.
            const auto output = xcb_randr_get_crtc_info_outputs(crtc.get())[0];
            is_primary = primary && primary->output == output;
            auto info = reply(xcb_randr_get_output_info_reply(
                c, xcb_randr_get_output_info(c, output, resources->config_timestamp), nullptr));
            if (info) {
                std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                                 xcb_randr_get_output_info_name_length(info.get()));
                if (!name.empty()) monitor.name = name;
            }
        }
        if (is_primary) monitors.insert(monitors.begin(), monitor);
        else monitors.push_back(monitor);
    }
    return monitors;
}

}  // namespace

// Pure: the result depends on the reading and the entry alone. Without four frame extents the
// outer area stays equal to the client's.
WindowFacts window_facts(const WindowReading& reading, const WindowOptions& entry) {
    WindowFacts facts;
    facts.inner = reading.client;
    facts.outer = reading.client;
    if (reading.frame_extents && reading.frame_extents->size() == 4) {
        const auto& e = *reading.frame_extents;
        // The extents come as left, right, top, bottom. A client at 100,130 of 800 by 600 with
        // extents 1, 1, 30, 1 gives an outer area at 99,100 of 802 by 631. The widening to signed
        // 64 bits comes first, because subtracting an unsigned extent from a 32-bit position would
        // wrap below zero.
        facts.outer = area_of(std::int64_t(reading.client.position.x) - e[0],
                              std::int64_t(reading.client.position.y) - e[2],
                              std::int64_t(reading.client.size.width) + e[0] + e[1],
                              std::int64_t(reading.client.size.height) + e[2] + e[3]);
    }
    facts.fullscreen = has(reading.states, "_NET_WM_STATE_FULLSCREEN");
    // Either sign is enough: the iconic WM_STATE or the hidden state.
    facts.minimized = reading.shown == WindowReading::Shown::iconic || has(reading.states, "_NET_WM_STATE_HIDDEN");
    // A window maximised in one direction alone does not count as maximised.
    facts.maximized =
        has(reading.states, "_NET_WM_STATE_MAXIMIZED_VERT") && has(reading.states, "_NET_WM_STATE_MAXIMIZED_HORZ");
    facts.always_on_top = has(reading.states, "_NET_WM_STATE_ABOVE");
    // Minimised is still shown (on the taskbar); withdrawn is hidden.
    facts.visible = reading.shown != WindowReading::Shown::withdrawn;
    facts.focused = reading.active && !facts.minimized;
    facts.enabled = true;  // X has no disabled windows
    // From here on the facts repeat what the entry asks for; they are not read from the window.
    facts.decorated = entry.decorations;
    facts.resizable = entry.resizable;
    facts.maximizable = entry.maximizable && entry.resizable;
    facts.minimizable = entry.minimizable;
    facts.closable = entry.closable;
    return facts;
}

// Spans of 0 to 1920 and 1900 to 3820 share 1920 - 1900 = 20. Areas that merely touch, or lie
// apart, give a size of 0 by 0, which clip_work_areas tests for.
Area intersection(const Area& a, const Area& b) {
    const auto left = std::max(a.position.x, b.position.x);
    const auto top = std::max(a.position.y, b.position.y);
    const auto width = std::min(right(a), right(b)) - left;
    const auto height = std::min(bottom(a), bottom(b)) - top;
    if (width <= 0 || height <= 0) return Area{{left, top}, {0, 0}};
    return area_of(left, top, width, height);
}

std::optional<Area> current_work_area(const std::vector<std::uint32_t>& work_areas,
                                      std::optional<std::uint32_t> current_desktop) {
    const std::size_t desktop = current_desktop.value_or(0);
    // Each desktop has four longs: desktop 2 needs at least 12 and starts at entry 8. A shorter
    // list gives no work area, and an unknown current desktop is taken as the first.
    if (work_areas.size() < (desktop + 1) * 4) return std::nullopt;
    const auto* v = &work_areas[desktop * 4];
    return area_of(static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), v[2], v[3]);
}

// The work area is one rectangle across the whole desktop. For two monitors of 1920 by 1080 side
// by side and a work area of 3840 by 1040 at 0,0, each monitor keeps 1920 by 1040.
void clip_work_areas(std::vector<Monitor>& monitors, const std::optional<Area>& work_area) {
    for (auto& monitor : monitors) {
        monitor.work_area = monitor.area;
        if (!work_area) continue;
        auto clipped = intersection(monitor.area, *work_area);
        // A monitor that lies outside the work area keeps its full area, not an empty one.
        if (clipped.size.width > 0 && clipped.size.height > 0) monitor.work_area = clipped;
    }
}

WindowReading read_window(Connection& connection, xcb_window_t window) {
    // The states a reading names; their atoms are interned once per connection.
    static constexpr std::string_view known_states[] = {
        "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_MAXIMIZED_VERT",
        "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_ABOVE"};
    auto* c = connection.raw();
    // The order here is the order of the answers: properties[0] to properties[3] below rely on it.
    const std::pair<xcb_window_t, xcb_atom_t> wanted[] = {
        {window, connection.atom("_NET_FRAME_EXTENTS")},
        {window, connection.atom("_NET_WM_STATE")},
        {window, connection.atom("WM_STATE")},
        {connection.root(), connection.atom("_NET_ACTIVE_WINDOW")},
    };
    // Done ahead of the queries, so that the comparison of states below needs no further request
    // to the server.
    for (auto name : known_states) connection.atom(std::string(name));
    // One round trip for everything: a query costs about one request's time.
    auto geometry_cookie = xcb_get_geometry(c, window);
    // The window's own geometry is relative to its parent, which is the frame once a window
    // manager has put it in one. Translating its 0,0 to the root gives its place on the screen.
    auto origin_cookie = xcb_translate_coordinates(c, window, connection.root(), 0, 0);
    auto properties = connection.get_all(wanted);
    auto geometry = reply(xcb_get_geometry_reply(c, geometry_cookie, nullptr));
    auto origin = reply(xcb_translate_coordinates_reply(c, origin_cookie, nullptr));

    WindowReading reading;
    // The size and the origin are used together or not at all, so a window that has gone leaves
    // the default area.
    if (geometry && origin)
        reading.client = area_of(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    if (const auto& extents = properties[0]; extents && extents->format == 32) reading.frame_extents = extents->longs();
    if (const auto& states = properties[1])
        for (auto atom : states->longs())
            for (auto name : known_states)
                if (connection.atom(std::string(name)) == atom) reading.states.emplace_back(name);
    // Without WM_STATE, shown keeps the default of the reading. A value other than 1 or 3 counts
    // as withdrawn.
    if (const auto& state = properties[2]; state && !state->longs().empty()) {
        // ICCCM: 0 withdrawn, 1 normal, 3 iconic.
        const auto value = state->longs().front();
        reading.shown = value == 1   ? WindowReading::Shown::normal
                        : value == 3 ? WindowReading::Shown::iconic
                                     : WindowReading::Shown::withdrawn;
    }
    if (const auto& active = properties[3])
        reading.active = !active->longs().empty() && active->longs().front() == window;
    return reading;
}

// The order matters: the monitors must be listed before clip_work_areas can set their work areas.
Result<DesktopFacts> read_desktop(Connection& connection) {
    auto* c = connection.raw();
    const auto root = connection.root();
    DesktopFacts desktop;
    desktop.monitors = randr_monitors(c, root);
    if (desktop.monitors.empty()) desktop.monitors = randr_crtcs(c, root);
    if (desktop.monitors.empty()) {
        auto geometry = connection.geometry(root);
        if (!geometry) return fail("cannot read the screen's size");
        // The last resort is one unnamed monitor the size of the root window; clip_work_areas
        // fills in its work area as for the others.
        desktop.monitors.push_back(Monitor{std::nullopt, area_of(0, 0, geometry->width, geometry->height), {}, 1});
    }
    std::optional<std::uint32_t> current;
    if (auto desk = connection.get(root, connection.atom("_NET_CURRENT_DESKTOP")); desk && !desk->longs().empty())
        current = desk->longs().front();
    std::optional<Area> work_area;
    if (auto areas = connection.get(root, connection.atom("_NET_WORKAREA")))
        work_area = current_work_area(areas->longs(), current);
    // Called even when no work area was found, because it then sets each monitor's work area to
    // its whole area.
    clip_work_areas(desktop.monitors, work_area);
    auto pointer = reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr));
    if (!pointer) return fail("cannot read the pointer's position");
    // Relative to the root, and so in the same coordinates as the monitors' areas.
    desktop.cursor = Point{pointer->root_x, pointer->root_y};
    return desktop;
}

}  // namespace casement::x11
