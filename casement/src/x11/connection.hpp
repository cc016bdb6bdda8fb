#pragma once
// One connection to the X display, as the window keeper uses it: atoms by
// name, whole properties read and written, and requests to the window manager.
// It belongs to the keeper's thread; only wake() may be called from others.
#include <casement/error.hpp>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace casement::x11 {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// A property's whole value.
struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Property&) const = default;

    // The 32-bit values of a format-32 property; none for other formats.
    std::vector<std::uint32_t> longs() const;
};

Property text_property(xcb_atom_t type, const std::string& text);
Property long_property(xcb_atom_t type, std::span<const std::uint32_t> values);

class Connection {
public:
    // Connects to the display named by DISPLAY and watches its root for new
    // top-level windows, with a window of our own that wake() sends to.
    static Result<std::unique_ptr<Connection>> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Null once the display is gone.
    Reply<xcb_generic_event_t> wait_for_event();
    void flush();
    // Thread-safe: wakes the thread waiting for an event.
    void wake();
    bool is_wake(const xcb_client_message_event_t& message) const { return message.window == wake_window_; }

    xcb_window_t root() const { return root_; }
    // For requests of extensions (RandR) this class does not wrap.
    xcb_connection_t* raw() const { return connection_; }
    xcb_atom_t atom(const std::string& name);

    std::optional<Property> get(xcb_window_t window, xcb_atom_t property);
    // Several properties in one round trip: every request goes out before the first reply is read.
    std::vector<std::optional<Property>> get_all(std::span<const std::pair<xcb_window_t, xcb_atom_t>> wanted);
    void put(xcb_window_t window, xcb_atom_t property, const Property& value);
    void remove(xcb_window_t window, xcb_atom_t property);
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_window_t window);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_window_t window);
    // The window's top-left corner in the root's coordinates.
    std::optional<std::pair<std::int32_t, std::int32_t>> origin_on_root(xcb_window_t window);
    // Property and structure changes of the window are reported from now on.
    void watch(xcb_window_t window);
    void map(xcb_window_t window);

    // A client message about `window` to the window manager (EWMH).
    void ask_window_manager(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data);
    // ICCCM 4.1.4: unmap, and tell the window manager with a synthetic UnmapNotify.
    void withdraw(xcb_window_t window);
    // ICCCM 4.2.8.1: asks the window's own client to close it (WM_DELETE_WINDOW),
    // as a window manager's close button does.
    void ask_to_close(xcb_window_t window);

private:
    explicit Connection(xcb_connection_t* connection) : connection_(connection) {}
    void send_to_root(const void* event);

    xcb_connection_t* connection_;
    xcb_window_t root_ = XCB_NONE;
    xcb_window_t wake_window_ = XCB_NONE;
    std::map<std::string, xcb_atom_t> atoms_;
};

}  // namespace casement::x11
