/*
 * Pairs a Notify call with its reply by serial, then remembers which bus name answered for each
 * notification id. An ActionInvoked signal is a click when its id is held, its sender is that name
 * and its action is "default". Calls must pass through to_bus before their replies reach
 * to_client, which knows a reply by the stored serial.
 */
#include "os/notification_clicks.hpp"

#include <algorithm>

namespace casement::os::dbus {

namespace {
constexpr std::string_view notifications = "org.freedesktop.Notifications";
}  // namespace

void NotificationClicks::to_bus(std::span<const std::uint8_t> message) {
    auto h = read_header(message);
    if (!h || h->type != MessageType::method_call || h->interface != notifications || h->member != "Notify") return;
    // The set is sorted, so the lowest serial is dropped: the oldest call while serials rise.
    if (notify_calls_.size() >= max_followed) notify_calls_.erase(notify_calls_.begin());
    notify_calls_.insert(h->serial);
}

bool NotificationClicks::to_client(std::span<const std::uint8_t> message) {
    auto h = read_header(message);
    if (!h) return false;
    if (h->type == MessageType::method_return && h->reply_serial && notify_calls_.erase(*h->reply_serial)) {
        if (auto id = first_u32(message, *h); id && !h->sender.empty()) {
            // A server may answer with an id already held, as when a notification is replaced; the
            // id then keeps its one place in order_.
            if (shown_.insert_or_assign(*id, h->sender).second) order_.push_back(*id);
            while (order_.size() > max_followed) {
                shown_.erase(order_.front());
                order_.pop_front();
            }
        }
        return false;
    }
    if (h->type != MessageType::signal || h->interface != notifications) return false;
    if (h->member == "NotificationClosed") {
        if (auto id = first_u32(message, *h); id && shown_.contains(*id) && shown_[*id] == h->sender) {
            shown_.erase(*id);
            std::erase(order_, *id);
        }
        return false;
    }
    if (h->member != "ActionInvoked") return false;
    auto invoked = u32_and_string(message, *h);
    if (!invoked || invoked->second != "default") return false;
    auto found = shown_.find(invoked->first);
    return found != shown_.end() && found->second == h->sender;
}

}  // namespace casement::os::dbus
