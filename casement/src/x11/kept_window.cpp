/*
 * Holds one engine window to its entry, by writing X properties and by sending requests to the
 * window manager. Property writes go through enforce, which reads the current value, has wanted
 * work out the right one and writes on a difference. The calls sized, mapped and property_changed
 * report what has happened to the window and may come in varying order, so the flags they set
 * decide when the size limits and the one-time fit to the work area can go ahead. Requests to the
 * window manager wait for the map, and a hidden window is withdrawn again whenever it maps.
 */
#include "x11/kept_window.hpp"

#include <algorithm>
#include <cmath>

namespace casement::x11 {

namespace {

// The byte is taken as unsigned char because a plain char may be signed: 0xC3 would then be
// negative and pass as below 0x80. An empty text counts as ASCII.
bool is_ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
}

// EWMH: _NET_WM_STATE_ADD, and the source indications of a request.
constexpr std::uint32_t state_add = 1;
constexpr std::uint32_t from_application = 1;
constexpr std::uint32_t from_user = 2;
constexpr std::uint32_t all_desktops = 0xFFFFFFFF;

}  // namespace

// show_and_activate overrides an entry that is not visible: the window is then not held back, and
// it is activated at its first map.
KeptWindow::KeptWindow(Connection& connection, const WindowOptions& entry, xcb_window_t id, bool show_and_activate)
    : connection_(connection),
      entry_(entry),
      id_(id),
      hidden_(!entry.visible && !show_and_activate),
      activate_when_mapped_(show_and_activate) {
    // sized_ is still false here, so the size limits are passed over until sized() runs.
    for (auto property : owned_properties()) enforce(property);
}

// enforce ignores a property that is not in this list, so a new case in wanted needs its atom here
// as well.
std::vector<xcb_atom_t> KeptWindow::owned_properties() {
    auto& c = connection_;
    return {XCB_ATOM_WM_NAME,        XCB_ATOM_WM_ICON_NAME, c.atom("_NET_WM_NAME"),    c.atom("_NET_WM_ICON_NAME"),
            c.atom("_NET_WM_ICON"),  XCB_ATOM_WM_HINTS,     c.atom("_MOTIF_WM_HINTS"), c.atom("_GTK_THEME_VARIANT"),
            XCB_ATOM_WM_NORMAL_HINTS};
}

// Both directions travel in one message, so the window manager changes them together. Nothing is
// recorded here: the window manager holds the state.
void KeptWindow::toggle_maximize() {
    if (gone()) return;
    constexpr std::uint32_t state_toggle = 2;
    connection_.ask_window_manager(id_, connection_.atom("_NET_WM_STATE"),
                                   {state_toggle, connection_.atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                                    connection_.atom("_NET_WM_STATE_MAXIMIZED_HORZ"), from_application, 0});
}

void KeptWindow::minimize() {
    if (gone()) return;
    constexpr std::uint32_t iconic_state = 3;
    connection_.ask_window_manager(id_, connection_.atom("WM_CHANGE_STATE"), {iconic_state, 0, 0, 0, 0});
}

void KeptWindow::toggle_fullscreen() {
    if (gone()) return;
    constexpr std::uint32_t state_toggle = 2;
    connection_.ask_window_manager(id_, connection_.atom("_NET_WM_STATE"),
                                   {state_toggle, connection_.atom("_NET_WM_STATE_FULLSCREEN"), 0, from_application, 0});
}

void KeptWindow::close() {
    if (!gone()) connection_.ask_to_close(id_);
}

// What the property should hold, given what it holds; nothing when it is not
// ours to set (yet).
std::optional<Property> KeptWindow::wanted(xcb_atom_t property, const std::optional<Property>& current) {
    auto& c = connection_;
    const xcb_atom_t utf8 = c.atom("UTF8_STRING");
    // The STRING type means Latin-1, which agrees with UTF-8 for ASCII bytes alone. A title such
    // as "Café" is therefore typed UTF8_STRING even in these older properties.
    if (property == XCB_ATOM_WM_NAME || property == XCB_ATOM_WM_ICON_NAME)
        return text_property(is_ascii(entry_.title) ? xcb_atom_t{XCB_ATOM_STRING} : utf8, entry_.title);
    if (property == c.atom("_NET_WM_NAME") || property == c.atom("_NET_WM_ICON_NAME"))
        return text_property(utf8, entry_.title);
    if (property == c.atom("_NET_WM_ICON")) {
        // With no icons in the entry, whatever icon the engine has set is left alone.
        if (entry_.icons.empty()) return std::nullopt;
        return long_property(XCB_ATOM_CARDINAL, net_wm_icon(entry_.icons));
    }
    if (property == XCB_ATOM_WM_HINTS) {
        // The engine's hints are the base for ours. After our own write, current is that write, so
        // wm_hints has to give the same result from its own output for the writing to stop.
        auto engine_hints = current ? current->longs() : std::vector<std::uint32_t>();
        return long_property(XCB_ATOM_WM_HINTS, wm_hints(entry_, engine_hints));
    }
    if (property == c.atom("_MOTIF_WM_HINTS")) return long_property(c.atom("_MOTIF_WM_HINTS"), motif_hints(entry_));
    if (property == c.atom("_GTK_THEME_VARIANT")) {
        auto variant = theme_variant(entry_);
        if (!variant) return std::nullopt;
        return text_property(utf8, *variant);
    }
    if (property == XCB_ATOM_WM_NORMAL_HINTS) {
        // Only once the engine has sized the window: limits set earlier would
        // stop it reaching the entry's size.
        if (!sized_) return std::nullopt;
        auto engine_hints = current ? current->longs() : std::vector<std::uint32_t>();
        return long_property(XCB_ATOM_WM_SIZE_HINTS,
                             size_hints(entry_, engine_hints, extra_, sized_width_, sized_height_));
    }
    return std::nullopt;
}

// Writes the property only when it differs from what it should be, so our own
// write, seen again, ends here: no loop of writes.
void KeptWindow::enforce(xcb_atom_t property) {
    if (gone()) return;
    auto owned = owned_properties();
    // property_changed passes on any property of the window; one that is not ours ends here,
    // before its value is read.
    if (std::ranges::find(owned, property) == owned.end()) return;
    auto current = connection_.get(id_, property);
    auto value = wanted(property, current);
    // A property that was deleted reads as nothing, which differs from any value, so it is written
    // again.
    if (value && current != value) connection_.put(id_, property, *value);
}

void KeptWindow::property_changed(xcb_atom_t property) {
    enforce(property);
    // The frame extents are not ours to set. Their change tells that the window manager has framed
    // the window, which fit_on_screen may have been waiting for.
    if (property == connection_.atom("_NET_FRAME_EXTENTS")) fit_on_screen();
}

// Called from sized, mapped and property_changed, since any of the three may be the last condition
// to be met. The calls that come too early return without using up the check.
void KeptWindow::fit_on_screen() {
    if (gone() || fit_checked_ || !sized_ || !mapped_ || entry_.maximized || entry_.fullscreen) return;
    auto extents = connection_.get(id_, connection_.atom("_NET_FRAME_EXTENTS"));
    const auto frame_longs = extents ? extents->longs() : std::vector<std::uint32_t>();
    if (frame_longs.size() < 4) return;  // not framed yet: the window manager says so when it is
    // From here on the check is spent, whatever the outcome, so a later change of frame does not
    // move a window the user has since placed.
    fit_checked_ = true;
    auto area = connection_.get(connection_.root(), connection_.atom("_NET_WORKAREA"));
    const auto area_longs = area ? area->longs() : std::vector<std::uint32_t>();
    auto geometry = connection_.geometry(id_);
    auto origin = connection_.origin_on_root(id_);
    if (area_longs.size() < 4 || !geometry || !origin) return;
    const Rect client{origin->first, origin->second, geometry->width, geometry->height};
    const Frame frame{frame_longs[0], frame_longs[1], frame_longs[2], frame_longs[3]};
    const Rect work_area{static_cast<std::int32_t>(area_longs[0]), static_cast<std::int32_t>(area_longs[1]),
                         area_longs[2], area_longs[3]};
    // Rounded up so that the limit is never below the entry's, plus the room the engine's bars
    // take: a minimum of 400.5 with 30 extra gives 401 + 30 = 431. Without a minimum the limit is
    // 1.
    const auto minimum = [](const std::optional<double>& logical, std::uint32_t extra) {
        return logical ? static_cast<std::uint32_t>(std::ceil(*logical)) + extra : 1u;
    };
    auto fitted = fitted_on_work_area(client, frame, work_area, minimum(entry_.min_width, extra_.width),
                                      minimum(entry_.min_height, extra_.height));
    if (!fitted) return;
    // A window of fixed size is held at its new size.
    sized_width_ = fitted->width;
    sized_height_ = fitted->height;
    enforce(XCB_ATOM_WM_NORMAL_HINTS);
    // EWMH _NET_MOVERESIZE_WINDOW: north-west gravity, x, y, width and height given, from the application.
    constexpr std::uint32_t north_west = 1, all_given = 0xF << 8, by_application = 1 << 12;
    // The first long comes to 1 | 0xF00 | 0x1000 = 0x1F01. A negative x or y keeps its bits
    // through the cast to unsigned.
    connection_.ask_window_manager(id_, connection_.atom("_NET_MOVERESIZE_WINDOW"),
                                   {north_west | all_given | by_application, static_cast<std::uint32_t>(fitted->x),
                                    static_cast<std::uint32_t>(fitted->y), fitted->width, fitted->height});
}

// Records the size that wanted builds the limits from, so sized_ is set before enforce is called.
// If the geometry cannot be read, nothing changes and the limits stay unset.
void KeptWindow::sized() {
    if (gone()) return;
    auto geometry = connection_.geometry(id_);
    if (!geometry) return;
    sized_ = true;
    // Never less than the entry's size: a window manager may still be applying
    // a frame change when the view reports it sized.
    sized_width_ = std::max<std::uint32_t>(geometry->width, static_cast<std::uint32_t>(std::ceil(entry_.width)));
    sized_height_ = std::max<std::uint32_t>(geometry->height, static_cast<std::uint32_t>(std::ceil(entry_.height)));
    // The engine's bars (an info bar, say) sit inside the client window.
    auto beyond = [](std::uint32_t have, double want) {
        return have > want ? static_cast<std::uint32_t>(have - want) : 0u;
    };
    // For an entry of 800 by 600 and a window of 800 by 640, the extra is 0 by 40. A window
    // smaller than the entry gives 0, as a negative difference has no unsigned value.
    extra_ = {beyond(geometry->width, entry_.width), beyond(geometry->height, entry_.height)};
    enforce(XCB_ATOM_WM_NORMAL_HINTS);
    fit_on_screen();
}

void KeptWindow::check_mapped() {
    auto attributes = connection_.attributes(id_);
    // An unviewable window, mapped under a parent that is not, counts as mapped too.
    if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) mapped();
}

void KeptWindow::mapped() {
    mapped_ = true;
    // The states and the activation below are skipped; they are dealt with at the map that follows
    // show().
    if (hidden_) return connection_.withdraw(id_);
    fit_on_screen();
    // Once mapped, states are the window manager's: they are asked for.
    for (const auto& state : wanted_states(entry_))
        connection_.ask_window_manager(id_, connection_.atom("_NET_WM_STATE"),
                                       {state_add, connection_.atom(state), 0, from_application, 0});
    if (entry_.visible_on_all_workspaces)
        connection_.ask_window_manager(id_, connection_.atom("_NET_WM_DESKTOP"),
                                       {all_desktops, from_application, 0, 0, 0});
    if (activate_when_mapped_) {
        // Cleared so that a later map, after a restore for instance, does not take the focus
        // again.
        activate_when_mapped_ = false;
        activate();
    }
}

void KeptWindow::show() {
    // Cleared before the map request, or mapped() would withdraw the window again. An unmapped
    // window cannot be activated yet, so that is left to mapped().
    hidden_ = false;
    if (mapped_) return activate();
    activate_when_mapped_ = true;
    connection_.map(id_);
}

// Marked as coming from the user, since window managers may refuse to give the focus to an
// application that asks on its own behalf.
void KeptWindow::activate() {
    connection_.ask_window_manager(id_, connection_.atom("_NET_ACTIVE_WINDOW"),
                                   {from_user, XCB_CURRENT_TIME, XCB_NONE, 0, 0});
}

}  // namespace casement::x11
