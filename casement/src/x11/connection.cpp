/*
 * Wraps xcb calls so that answers come back as owned replies or plain values, with null or an
 * empty optional when the server gives none. Calls that return an answer wait for the server;
 * put(), remove(), watch(), map() and the messages to windows are only queued in xcb's buffer
 * until flush() or a later wait for a reply sends them. Errors of queued requests, such as a
 * window already destroyed, turn up among the events with response type 0. Atoms are cached in a
 * map without a lock, which ties atom() and its callers to one thread.
 */
#include "x11/connection.hpp"

#include <algorithm>
#include <cstring>

namespace casement::x11 {

std::vector<std::uint32_t> Property::longs() const {
    // Bytes that do not fill a whole value are dropped: 10 bytes give 2 values. The copy also
    // avoids reading the byte buffer through a pointer of another type.
    std::vector<std::uint32_t> out(format == 32 ? bytes.size() / 4 : 0);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// No closing NUL is added; the length of the bytes ends the text.
Property text_property(xcb_atom_t type, const std::string& text) {
    return {type, 8, std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Kept in the machine's own byte order, 4 bytes a value, so 3 values make 12 bytes; longs() reads
// them back unchanged.
Property long_property(xcb_atom_t type, std::span<const std::uint32_t> values) {
    Property p{type, 32, {}};
    p.bytes.resize(values.size() * 4);
    if (!p.bytes.empty()) std::memcpy(p.bytes.data(), values.data(), p.bytes.size());
    return p;
}

Result<std::unique_ptr<Connection>> Connection::open() {
    int screen_number = 0;
    // Owned before the check, because xcb_connect gives an object even on failure and that too
    // must be disconnected; each early return below does so through the destructor.
    std::unique_ptr<Connection> self(new Connection(xcb_connect(nullptr, &screen_number)));
    xcb_connection_t* c = self->connection_;
    if (xcb_connection_has_error(c)) return fail("cannot connect to the X display (DISPLAY, XAUTHORITY)");
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display's name picks the screen: ":0.1" gives number 1 and so one step. The walk stops
    // when the screens run out, which the next line reports.
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return fail("the X display has no screen " + std::to_string(screen_number));
    self->root_ = screens.data->root;

    // New top-level windows are reported from now on, before the engine starts.
    // Substructure: new top-level windows; property changes: the active window.
    const std::uint32_t root_mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The checked form waits for the server's verdict, so a refusal fails open() instead of
    // surfacing later as an event.
    if (auto error = reply(xcb_request_check(
            c, xcb_change_window_attributes_checked(c, self->root_, XCB_CW_EVENT_MASK, &root_mask))))
        return fail("cannot watch the X display's windows");
    // Never mapped, so never seen; input-only windows need depth and border 0, and a size of at
    // least 1 by 1.
    self->wake_window_ = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, self->wake_window_, self->root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c);
    return self;
}

Connection::~Connection() {
    if (connection_) xcb_disconnect(connection_);
}

Reply<xcb_generic_event_t> Connection::wait_for_event() { return reply(xcb_wait_for_event(connection_)); }

void Connection::flush() { xcb_flush(connection_); }

// Touches only the connection, which xcb guards itself, and an id fixed in open(), so it needs no
// lock of ours.
void Connection::wake() {
    // An event to our own window wakes the thread out of its wait.
    xcb_client_message_event_t wake{};
    wake.response_type = XCB_CLIENT_MESSAGE;
    wake.format = 32;
    wake.window = wake_window_;
    wake.type = XCB_ATOM_NOTICE;
    // With an empty event mask the server delivers to the client that created the window, which is
    // this connection. The flush after it is essential: a queued event would leave the other
    // thread waiting.
    xcb_send_event(connection_, 0, wake_window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
    xcb_flush(connection_);
}

// The first use of a name costs a round trip, later ones none. The server creates an atom it does
// not know yet. A failed request is cached as XCB_NONE too and is not tried again.
xcb_atom_t Connection::atom(const std::string& name) {
    if (auto found = atoms_.find(name); found != atoms_.end()) return found->second;
    auto answer = reply(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
    xcb_atom_t value = answer ? answer->atom : XCB_NONE;
    atoms_.emplace(name, value);
    return value;
}

namespace {

// Lengths are in 32-bit units: room for icons of several sizes.
xcb_get_property_cookie_t ask_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    // Reads from the start and deletes nothing; 1 << 22 units of 4 bytes allow 16 MiB.
    return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 22);
}

std::optional<Property> property_answer(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    auto answer = reply(xcb_get_property_reply(c, cookie, nullptr));
    // Type NONE is the server's answer for a property the window does not have. A property that
    // exists but is empty still gives a value, with no bytes.
    if (!answer || answer->type == XCB_NONE) return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(answer.get()));
    const int length = xcb_get_property_value_length(answer.get());
    return Property{answer->type, answer->format, std::vector<std::uint8_t>(data, data + length)};
}

}  // namespace

std::optional<Property> Connection::get(xcb_window_t window, xcb_atom_t property) {
    return property_answer(connection_, ask_property(connection_, window, property));
}

// Answers stand in the order asked, with an empty slot where a property is missing or its window
// gone, so callers can match them by index.
std::vector<std::optional<Property>> Connection::get_all(
    std::span<const std::pair<xcb_window_t, xcb_atom_t>> wanted) {
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(wanted.size());
    for (const auto& [window, property] : wanted) cookies.push_back(ask_property(connection_, window, property));
    std::vector<std::optional<Property>> answers;
    answers.reserve(wanted.size());
    for (auto cookie : cookies) answers.push_back(property_answer(connection_, cookie));
    return answers;
}

void Connection::put(xcb_window_t window, xcb_atom_t property, const Property& value) {
    // The server counts in units of the format: 12 bytes of format 32 are 3 units. The format must
    // be 8, 16 or 32, since 0, the default of Property, would divide by zero.
    const auto units = static_cast<std::uint32_t>(value.bytes.size() / (value.format / 8));
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, value.type, value.format, units,
                        value.bytes.data());
}

void Connection::remove(xcb_window_t window, xcb_atom_t property) { xcb_delete_property(connection_, window, property); }

Reply<xcb_get_window_attributes_reply_t> Connection::attributes(xcb_window_t window) {
    return reply(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
}

Reply<xcb_get_geometry_reply_t> Connection::geometry(xcb_window_t window) {
    return reply(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
}

// Geometry gives a position within the parent, which is often the window manager's frame;
// translating the point 0,0 gives the place on the root whatever lies between.
std::optional<std::pair<std::int32_t, std::int32_t>> Connection::origin_on_root(xcb_window_t window) {
    auto translated = reply(
        xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!translated) return std::nullopt;
    return std::pair<std::int32_t, std::int32_t>{translated->dst_x, translated->dst_y};
}

void Connection::watch(xcb_window_t window) {
    // This replaces the mask this connection had on the window; masks of other clients stay.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
}

void Connection::map(xcb_window_t window) { xcb_map_window(connection_, window); }

void Connection::send_to_root(const void* event) {
    // A window manager selects SubstructureRedirect on the root, so this mask reaches it.
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   static_cast<const char*>(event));
}

void Connection::ask_window_manager(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    send_to_root(&message);
}

void Connection::withdraw(xcb_window_t window) {
    xcb_unmap_window(connection_, window);
    xcb_unmap_notify_event_t notice{};
    notice.response_type = XCB_UNMAP_NOTIFY;
    notice.event = root_;
    notice.window = window;
    send_to_root(&notice);
}

void Connection::ask_to_close(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // The empty mask sends this to the client that created the window, which may still decline to
    // close.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
}

}  // namespace casement::x11
