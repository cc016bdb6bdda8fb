#pragma once
// One client's view of the session bus with one well-known name taken out: it
// cannot call the name, the bus says nobody owns it, lists of names leave it
// out, and no owner change of it reaches the client. The rest passes as it is.
#include "os/dbus_message.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace casement::os::dbus {

struct Verdict {
    bool forward = true;
    // The message to pass on instead of the one given (a rewritten list).
    std::optional<std::vector<std::uint8_t>> replaced;
    // An answer for the sender, in place of the bus's.
    std::optional<std::vector<std::uint8_t>> answer;
};

class HiddenBusName {
public:
    explicit HiddenBusName(std::string name) : name_(std::move(name)) {}

    // A message the client sends to the bus.
    Verdict to_bus(std::span<const std::uint8_t> message);
    // A message the bus sends to the client.
    Verdict to_client(std::span<const std::uint8_t> message);

private:
    Verdict answer_for(const Header& call, std::vector<std::uint8_t> answer) const;

    std::string name_;
    std::string client_name_;  // the unique name the bus gave the client
    std::set<std::uint32_t> name_lists_;  // serials of calls whose reply lists names
    std::uint32_t serial_ = 0x40000000;  // for answers of our own; the client ignores them
};

// The name a desktop's global menu bar owns: whoever sees it registers menus there.
inline constexpr const char* appmenu_registrar_name = "com.canonical.AppMenu.Registrar";

}  // namespace casement::os::dbus
