/*
 * Sends notifications over the session bus and routes the server's signals back to the caller's
 * handlers. A handler travels with its Notify call, and once the reply gives the notification's id
 * it is stored under that id with the answering server's unique name. Later signals look the id up
 * there and must come from that same name. The entry goes when the notification closes or newer
 * ones push it out.
 */
#include "os/desktop_notifier_linux.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>

namespace casement::os {

namespace {
constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";
}  // namespace

// What a Notify call carries to its reply.
struct DesktopNotifier::Pending {
    // A raw pointer, so a reply may only be handled while the notifier exists.
    DesktopNotifier* notifier;
    OnAction on_action;
};

std::unique_ptr<DesktopNotifier> DesktopNotifier::open(asio::io_context& io, NotifierIdentity identity) {
    auto loop_bus = LoopBus::open_user(io);
    if (!loop_bus) return nullptr;
    // Taken before loop_bus is moved from; the move hands over ownership and leaves the bus object
    // where it is.
    sd_bus* bus = loop_bus->get();
    std::unique_ptr<DesktopNotifier> notifier(new DesktopNotifier(std::move(loop_bus), std::move(identity)));
    // The matches name no sender, so the handlers check it themselves. They get the notifier's
    // heap address as userdata, which stays the same when the unique_ptr is returned.
    if (sd_bus_match_signal(bus, nullptr, nullptr, server_path, server_name, "ActionInvoked",
                            &DesktopNotifier::on_action_invoked, notifier.get()) < 0 ||
        sd_bus_match_signal(bus, nullptr, nullptr, server_path, server_name, "NotificationClosed",
                            &DesktopNotifier::on_closed, notifier.get()) < 0)
        return nullptr;
    notifier->bus_->flush();
    return notifier;
}

DesktopNotifier::DesktopNotifier(std::unique_ptr<LoopBus> bus, NotifierIdentity identity)
    : bus_(std::move(bus)), identity_(std::move(identity)) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const std::string& summary, const std::string& body, const std::vector<Action>& actions,
                             OnAction on_action) {
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus_->get(), &call, server_name, server_path, server_name, "Notify");
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> owned(call, &sd_bus_message_unref);
    // The arguments must follow the order of Notify's signature, susssasa{sv}i. The 0 is the id to
    // replace, so each call makes a new notification.
    if (r >= 0)
        r = sd_bus_message_append(call, "susss", identity_.app_name.c_str(), 0u, identity_.icon.c_str(),
                                  summary.c_str(), body.c_str());
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "s");
    // Keys and labels alternate in one flat string array: two actions give four strings. After a
    // failed append r stays negative and the remaining steps are skipped.
    for (const auto& [key, label] : actions) {
        if (r >= 0) r = sd_bus_message_append(call, "s", key.c_str());
        if (r >= 0) r = sd_bus_message_append(call, "s", label.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(call);
    // The desktop entry attributes it to the program, as the engine's carry the program's too.
    if (r >= 0) r = sd_bus_message_append(call, "a{sv}", 1, "desktop-entry", "s", identity_.desktop_entry.c_str());
    // -1 leaves the expiry time to the server.
    if (r >= 0) r = sd_bus_message_append(call, "i", -1);
    if (r < 0) return;
    // Once the call is queued on_reply owns this; if queueing fails it is still ours to delete.
    // The message needs no such care, as sd-bus takes its own reference.
    auto* pending = new Pending{this, std::move(on_action)};
    if (sd_bus_call_async(bus_->get(), nullptr, call, &DesktopNotifier::on_reply, pending, 0) < 0) {
        delete pending;
        return;
    }
    bus_->flush();
}

int DesktopNotifier::on_reply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // Owned from here on, so every return below frees it. An error reply or an empty handler
    // leaves nothing to listen for.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(userdata));
    if (sd_bus_message_is_method_error(m, nullptr) || !pending->on_action) return 0;
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0) return 0;
    auto* self = pending->notifier;
    const char* sender = sd_bus_message_get_sender(m);
    self->listened_[id] = Listened{sender ? sender : "", std::move(pending->on_action)};
    self->order_.push_back(id);
    // Ids queue in order of reply: with 32 held, the 33rd drops the front one, and a later click
    // on that notification finds no entry and is ignored.
    while (self->order_.size() > max_listened) {
        self->listened_.erase(self->order_.front());
        self->order_.pop_front();
    }
    return 0;
}

int DesktopNotifier::on_action_invoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DesktopNotifier*>(userdata);
    std::uint32_t id = 0;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "us", &id, &key) < 0) return 0;
    auto found = self->listened_.find(id);
    if (found == self->listened_.end()) return 0;
    // Any peer on the bus can send the signal; only the server that showed it counts.
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender || found->second.server != sender) return 0;
    // A copy, so the handler stays alive while it runs even if its entry is erased meanwhile. The
    // entry itself stays until the notification closes or is pushed out.
    auto on_action = found->second.on_action;
    on_action(key);
    return 0;
}

int DesktopNotifier::on_closed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<DesktopNotifier*>(userdata);
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0) return 0;
    auto found = self->listened_.find(id);
    const char* sender = sd_bus_message_get_sender(m);
    // The same sender check as for actions, or another peer could silence a notification by
    // claiming it closed.
    if (found == self->listened_.end() || !sender || found->second.server != sender) return 0;
    self->listened_.erase(found);
    std::erase(self->order_, id);
    return 0;
}

}  // namespace casement::os
