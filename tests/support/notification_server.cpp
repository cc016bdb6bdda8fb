/*
 * Plays the notification service on a test bus. Notify parses its message into a record, appends
 * it to a shared list and answers with the id; the test reads that list as a copy under the same
 * mutex. Clicks are posted to the serving side, so the test's thread does not use the connection
 * itself. start registers the vtable before BusServing takes on the connection, and the destructor
 * ends serving before closing it.
 */
#include "support/notification_server.hpp"
#include "support/bus_serving.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <mutex>

namespace quorvanta::testing {

namespace {

constexpr const char* server_name = "org.freedesktop.Notifications";
constexpr const char* server_path = "/org/freedesktop/Notifications";

// The hints, a{sv}: the desktop entry is kept, the rest skipped.
int read_hints(sd_bus_message* m, std::optional<std::string>& desktop_entry) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        const char* contents = nullptr;
        // The variant's inner type is checked before reading, because reading an "i" as "s" would
        // fail the whole Notify. A desktop-entry hint of another type is skipped below like an
        // unknown one.
        if ((r = sd_bus_message_peek_type(m, nullptr, &contents)) < 0) return r;
        if (std::strcmp(key, "desktop-entry") == 0 && contents && std::strcmp(contents, "s") == 0) {
            const char* entry = nullptr;
            if ((r = sd_bus_message_read(m, "v", "s", &entry)) < 0) return r;
            desktop_entry = entry;
        } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    // The loop stops on 0 at the end of the array or on a negative error, so the error is returned
    // first. Leaving the array then puts the reader at the timeout, which notify reads next.
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

struct StandInNotifications::State {
    sd_bus* bus = nullptr;  // the server's, used on its serving thread only
    mutable std::mutex mutex;
    std::vector<Notification> shown;
    std::uint32_t last_id = 0;
    std::optional<BusServing> serving;

    static int notify(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        Notification n;
        const char *app_name = nullptr, *app_icon = nullptr, *summary = nullptr, *body = nullptr;
        std::uint32_t replaces = 0;
        // The reads in this method follow the order of the signature susssasa{sv}i, as the reader
        // only moves forward. The string pointers refer to memory of the message, so they are
        // copied into n.
        int r = sd_bus_message_read(m, "susss", &app_name, &replaces, &app_icon, &summary, &body);
        if (r < 0) return r;
        char** actions = nullptr;
        if ((r = sd_bus_message_read_strv(m, &actions)) < 0) return r;
        // sd_bus_message_read_strv hands over both the strings and the array, so each string is
        // freed after its copy and the array after the loop. The test of a covers a null array.
        for (char** a = actions; a && *a; ++a) {
            n.actions.emplace_back(*a);
            free(*a);
        }
        free(actions);
        if ((r = read_hints(m, n.desktop_entry)) < 0) return r;
        std::int32_t timeout = 0;
        if ((r = sd_bus_message_read(m, "i", &timeout)) < 0) return r;
        n.app_name = app_name;
        n.app_icon = app_icon;
        n.summary = summary;
        n.body = body;
        n.sender = sd_bus_message_get_sender(m);
        {
            std::lock_guard lock(self->mutex);
            // New ids start at 1, because 0 in replaces means a new notification. Calls with
            // replaces 0, 1, 0 get the ids 1, 1, 2, and the replacement is added as a second
            // record with id 1 instead of overwriting the first.
            n.id = replaces != 0 ? replaces : ++self->last_id;
            self->shown.push_back(n);
        }
        return sd_bus_reply_method_return(m, "u", n.id);
    }
    static int capabilities(sd_bus_message* m, void*, sd_bus_error*) {
        sd_bus_message* reply = nullptr;
        int r = sd_bus_message_new_method_return(m, &reply);
        // 3 is the number of strings that follow and must change with them.
        if (r >= 0) r = sd_bus_message_append(reply, "as", 3, "actions", "body", "persistence");
        // With a null bus, sd_bus_send uses the connection the reply belongs to.
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    static int information(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "ssss", "stand-in", "quorvanta-tests", "1", "1.2");
    }
    static int close(sd_bus_message* m, void*, sd_bus_error*) {
        std::uint32_t id = 0;
        if (int r = sd_bus_message_read(m, "u", &id); r < 0) return r;
        // 3: closed by a call to CloseNotification.
        sd_bus_emit_signal(sd_bus_message_get_bus(m), server_path, server_name, "NotificationClosed", "uu", id, 3u);
        return sd_bus_reply_method_return(m, "");
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetServerInformation", "", "ssss", information, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("CloseNotification", "u", "", close, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
        SD_BUS_SIGNAL("ActionInvoked", "us", 0),
        SD_BUS_VTABLE_END,
    };
};

StandInNotifications::StandInNotifications(std::unique_ptr<State> state) : state_(std::move(state)) {}

StandInNotifications::~StandInNotifications() {
    // Handlers use both the state and the connection, so serving ends while both still exist.
    state_->serving.reset();
    sd_bus_flush_close_unref(state_->bus);
}

std::expected<std::unique_ptr<StandInNotifications>, std::string> StandInNotifications::start(
    const std::string& bus_address) {
    auto state = std::make_unique<State>();
    auto bus = serve_on_bus(bus_address, server_name, server_path, server_name, State::vtable, state.get());
    if (!bus) return std::unexpected(bus.error());
    state->bus = *bus;
    state->serving.emplace(state->bus);
    return std::unique_ptr<StandInNotifications>(new StandInNotifications(std::move(state)));
}

std::vector<StandInNotifications::Notification> StandInNotifications::shown() const {
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

void StandInNotifications::invoke_action(std::uint32_t id, const std::string& key) {
    // id and key are captured by value, so the work does not depend on the caller's string still
    // existing when it runs. The id is not looked up in shown.
    state_->serving->post([id, key](sd_bus* bus) {
        sd_bus_emit_signal(bus, server_path, server_name, "ActionInvoked", "us", id, key.c_str());
    });
}

}  // namespace quorvanta::testing
