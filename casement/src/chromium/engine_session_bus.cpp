#include "chromium/engine_session_bus.hpp"

#include "os/hidden_bus_name.hpp"
#include "os/session_bus_relay.hpp"

namespace casement::chromium {

std::vector<std::pair<std::string, std::string>> engine_session_bus_environment(
    std::function<void()> on_notification_click) {
    auto bus = os::session_bus_socket_address();
    if (!bus) return {};
    auto relay = os::start_session_bus_relay(*bus, os::dbus::appmenu_registrar_name, std::move(on_notification_click));
    if (!relay) return {};
    return {{"DBUS_SESSION_BUS_ADDRESS", *relay}};
}

}  // namespace casement::chromium
