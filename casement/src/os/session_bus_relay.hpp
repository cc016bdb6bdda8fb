#pragma once
// A private address that leads to the user's session bus, with one well-known
// name hidden from whoever connects there (os/hidden_bus_name.hpp): a child
// given it in DBUS_SESSION_BUS_ADDRESS has the whole bus but that name.
#include <casement/error.hpp>

#include <functional>
#include <optional>
#include <string>

namespace casement::os {

// The session bus this process would connect to, as a socket address the
// relay can reach: DBUS_SESSION_BUS_ADDRESS's first unix path or abstract
// entry, else $XDG_RUNTIME_DIR/bus when that socket exists.
std::optional<std::string> session_bus_socket_address();

// Listens on a fresh abstract socket that only this user may use and relays
// each connection to `bus_address` (a D-Bus "unix:path=" or "unix:abstract="
// address) on a thread of its own, for the rest of the process's life.
// Answers the address to hand over ("unix:abstract=..."). on_notification_click
// runs on the relay's thread when the user clicks one of the desktop
// notifications a relayed client showed (os/notification_clicks.hpp).
Result<std::string> start_session_bus_relay(const std::string& bus_address, std::string hidden_name,
                                            std::function<void()> on_notification_click = nullptr);

}  // namespace casement::os
