#pragma once
// Watches one client's session-bus traffic for clicks on its desktop
// notifications: the notifications it showed (Notify, and the id the server
// answered with) and the server's ActionInvoked "default" for one of them.
// It changes nothing; the engine hears the click as before. A click from
// anyone but the server that answered is not one.
#include "os/dbus_message.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <span>
#include <string>

namespace casement::os::dbus {

class NotificationClicks {
public:
    // A message the client sends to the bus.
    void to_bus(std::span<const std::uint8_t> message);
    // A message the bus sends to the client; true for a click on one of the client's notifications.
    bool to_client(std::span<const std::uint8_t> message);

    // The most notifications followed at once; older ones go first.
    static constexpr std::size_t max_followed = 64;

private:
    std::set<std::uint32_t> notify_calls_;            // serials of Notify calls not yet answered
    std::map<std::uint32_t, std::string> shown_;      // notification id -> the server that answered
    std::deque<std::uint32_t> order_;
};

}  // namespace casement::os::dbus
