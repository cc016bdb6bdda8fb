#include "os/hidden_bus_name.hpp"

namespace casement::os::dbus {

namespace {

constexpr std::string_view dbus_daemon = "org.freedesktop.DBus";

bool to_the_bus_itself(const Header& h) {
    return h.destination == dbus_daemon && (h.interface.empty() || h.interface == dbus_daemon);
}

bool wants_reply(const Header& h) {
    return h.type == MessageType::method_call && !(h.flags & no_reply_expected);
}

Verdict passed() { return Verdict{}; }

Verdict dropped() {
    Verdict verdict;
    verdict.forward = false;
    return verdict;
}

}  // namespace

Verdict HiddenBusName::answer_for(const Header& call, std::vector<std::uint8_t> answer) const {
    Verdict verdict = dropped();
    if (wants_reply(call)) verdict.answer = std::move(answer);
    return verdict;
}

Verdict HiddenBusName::to_bus(std::span<const std::uint8_t> message) {
    auto h = read_header(message);
    if (!h) return passed();
    if (h->destination == name_)
        return answer_for(*h, error_reply(++serial_, h->serial, client_name_, "org.freedesktop.DBus.Error.ServiceUnknown",
                                          "The name " + name_ + " was not provided by any .service files"));
    if (h->type != MessageType::method_call || !to_the_bus_itself(*h)) return passed();
    if (h->member == "ListNames" || h->member == "ListActivatableNames") {
        name_lists_.insert(h->serial);
        return passed();
    }
    if (first_string(message, *h) != name_) return passed();
    // Match rules and the client's own claims on the name change nothing it sees.
    if (h->member == "AddMatch" || h->member == "RemoveMatch" || h->member == "RequestName" ||
        h->member == "ReleaseName")
        return passed();
    if (h->member == "NameHasOwner") return answer_for(*h, boolean_reply(++serial_, h->serial, client_name_, false));
    if (h->member == "StartServiceByName")
        return answer_for(*h, error_reply(++serial_, h->serial, client_name_, "org.freedesktop.DBus.Error.ServiceUnknown",
                                          "The name " + name_ + " was not provided by any .service files"));
    return answer_for(*h, error_reply(++serial_, h->serial, client_name_, "org.freedesktop.DBus.Error.NameHasNoOwner",
                                      "Could not get owner of name '" + name_ + "': no such name"));
}

Verdict HiddenBusName::to_client(std::span<const std::uint8_t> message) {
    auto h = read_header(message);
    if (!h) return passed();
    // The bus's first message to the client, the reply to Hello, is addressed
    // to the name it has just given it.
    if (client_name_.empty() && h->sender == dbus_daemon && !h->destination.empty()) client_name_ = h->destination;
    if (h->reply_serial && name_lists_.erase(*h->reply_serial) && h->type == MessageType::method_return)
        if (auto kept = without_string(message, *h, name_)) {
            Verdict verdict;
            verdict.replaced = std::move(kept);
            return verdict;
        }
    if (h->type == MessageType::signal && h->sender == dbus_daemon && h->member == "NameOwnerChanged" &&
        first_string(message, *h) == name_)
        return dropped();
    return passed();
}

}  // namespace casement::os::dbus
