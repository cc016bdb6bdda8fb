/*
 * Plays the menu registrar on a message bus for tests, and queries that bus as a client. Starting
 * it claims the registrar name; from then on incoming window calls append to two lists in the
 * shared state, and tests read copies of them under the same mutex. The sender and menu path kept
 * with a registration are what is later used to ask the registering program for its menu. Each
 * query opens and closes a connection of its own, leaving the served one to the thread that
 * processes it.
 */
#include "support/appmenu_registrar.hpp"
#include "support/bus_serving.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <mutex>
#include <optional>

namespace quorvanta::testing {

namespace {

constexpr const char* registrar_name = "com.canonical.AppMenu.Registrar";
constexpr const char* registrar_path = "/com/canonical/AppMenu/Registrar";

// Prefers the bus error's name and message when one is set. Otherwise r must be a negative errno,
// as sd-bus returns it, and is negated for strerror.
std::string error_text(int r, const sd_bus_error* error) {
    if (error && sd_bus_error_is_set(error)) return std::string(error->name) + ": " + (error->message ? error->message : "");
    return std::strerror(-r);
}

// Returns null and fills failure when the connection cannot be made. On success the caller owns
// the connection and must close it.
sd_bus* connect(const std::string& address, std::string& failure) {
    auto bus = connect_to_bus(address);
    if (!bus) {
        failure = bus.error();
        return nullptr;
    }
    return *bus;
}

// One item of a GetLayout reply, (ia{sv}av), and its children.
int read_layout(sd_bus_message* m, int depth, std::vector<std::string>& labels) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r <= 0) return r;
    std::int32_t id = 0;
    if ((r = sd_bus_message_read(m, "i", &id)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
    // Entering gives a positive value per property, 0 at the end of the array and a negative value
    // on error, which is why r is tested again after the loop.
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
        if (std::strcmp(key, "label") == 0) {
            const char* label = nullptr;
            if ((r = sd_bus_message_read(m, "v", "s", &label)) < 0) return r;
            // Indents by two spaces a level: depth 0 gives "File", depth 1 gives "  Open".
            labels.push_back(std::string(static_cast<std::size_t>(2 * depth), ' ') + label);
        } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
            return r;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "v")) < 0) return r;
    // Each child is wrapped in a variant that holds the same structure as its parent, hence the
    // recursion one level deeper.
    while ((r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
        if ((r = read_layout(m, depth + 1, labels)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

// Lives on the heap at a fixed address, because the bus keeps a raw pointer to it as the handlers'
// userdata.
struct StandInRegistrar::State {
    std::string address;
    sd_bus* bus = nullptr;  // the registrar's, processed on its thread
    mutable std::mutex mutex;
    std::vector<Registration> registrations;
    std::vector<std::uint32_t> unregistrations;
    // Empty until the connection is ready, and reset before that connection is closed.
    std::optional<BusServing> serving;

    static int register_window(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        std::uint32_t window = 0;
        const char* path = nullptr;
        // A negative return makes sd-bus answer the caller with an error, and nothing is recorded.
        if (int r = sd_bus_message_read(m, "uo", &window, &path); r < 0) return r;
        {
            std::lock_guard lock(self->mutex);
            // The sender is the caller's bus name, needed later to reach the menu at this path.
            self->registrations.push_back({window, path, sd_bus_message_get_sender(m)});
        }
        // Replies only after recording, so a caller that has its reply can count on the
        // registration being in the list.
        return sd_bus_reply_method_return(m, "");
    }
    static int unregister_window(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        std::uint32_t window = 0;
        if (int r = sd_bus_message_read(m, "u", &window); r < 0) return r;
        {
            std::lock_guard lock(self->mutex);
            self->unregistrations.push_back(window);
        }
        return sd_bus_reply_method_return(m, "");
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterWindow", "uo", "", register_window, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("UnregisterWindow", "u", "", unregister_window, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
};

StandInRegistrar::StandInRegistrar(std::unique_ptr<State> state) : state_(std::move(state)) {}

StandInRegistrar::~StandInRegistrar() {
    // Ends the serving before the connection it works on is flushed and released.
    state_->serving.reset();
    sd_bus_flush_close_unref(state_->bus);
}

std::expected<std::unique_ptr<StandInRegistrar>, std::string> StandInRegistrar::start(const std::string& bus_address) {
    auto state = std::make_unique<State>();
    state->address = bus_address;
    // Passes the state's address as userdata. Moving the unique_ptr into the registrar below
    // leaves the object where it is, so the pointer stays valid.
    auto bus = serve_on_bus(bus_address, registrar_name, registrar_path, registrar_name, State::vtable, state.get());
    if (!bus) return std::unexpected(bus.error());
    state->bus = *bus;
    state->serving.emplace(state->bus);
    return std::unique_ptr<StandInRegistrar>(new StandInRegistrar(std::move(state)));
}

std::vector<StandInRegistrar::Registration> StandInRegistrar::registrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations;
}

std::vector<std::uint32_t> StandInRegistrar::unregistrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->unregistrations;
}

std::expected<void, std::string> StandInRegistrar::round_trip() const {
    std::string failure;
    sd_bus* bus = connect(state_->address, failure);
    if (!bus) return std::unexpected(failure);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Ping is answered by sd-bus itself on the registrar's connection, so a reply shows that the
    // connection is being processed. No handler runs and neither list changes.
    int r = sd_bus_call_method(bus, registrar_name, registrar_path, "org.freedesktop.DBus.Peer", "Ping", &error,
                               nullptr, "");
    if (r < 0) failure = error_text(r, &error);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    if (r < 0) return std::unexpected("the registrar did not answer: " + failure);
    return {};
}

std::expected<std::vector<std::string>, std::string> StandInRegistrar::menu_labels(
    const Registration& registration) const {
    std::string failure;
    sd_bus* bus = connect(state_->address, failure);
    if (!bus) return std::unexpected(failure);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> labels;
    // Asks for the layout from the root item 0, with no depth limit (-1) and an empty list of
    // property names, which means all of them.
    int r = sd_bus_call_method(bus, registration.sender.c_str(), registration.menu_path.c_str(),
                               "com.canonical.dbusmenu", "GetLayout", &error, &reply, "iias", 0, -1, 0);
    if (r < 0) {
        failure = "GetLayout: " + error_text(r, &error);
    } else {
        std::uint32_t revision = 0;
        r = sd_bus_message_read(reply, "u", &revision);
        // The root only holds the top-level menus. Starting at -1 puts those at depth 0, without
        // indentation.
        if (r >= 0) r = read_layout(reply, -1, labels);
        if (r < 0) failure = "an unreadable layout: " + error_text(r, nullptr);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    // Labels gathered before a read error are dropped; the caller gets either the full list or the
    // failure.
    if (!failure.empty()) return std::unexpected(failure);
    return labels;
}

// Gives one pid per connection, so a process with two connections appears twice. An empty result
// can also mean that the bus could not be reached or listed.
std::vector<std::uint32_t> StandInRegistrar::connected_processes() const {
    std::vector<std::uint32_t> pids;
    std::string failure;
    sd_bus* bus = connect(state_->address, failure);
    if (!bus) return pids;
    const char* own = nullptr;
    sd_bus_get_unique_name(bus, &own);
    std::string own_name = own ? own : "";
    char** names = nullptr;
    if (sd_bus_list_names(bus, &names, nullptr) >= 0) {
        for (char** n = names; n && *n; ++n) {
            // Names starting with ':' are the unique ones, one per connection; well-known names
            // would count the same connection again. This query's own connection is left out.
            if ((*n)[0] == ':' && own_name != *n) {
                sd_bus_creds* creds = nullptr;
                pid_t pid = 0;
                // A connection may close between the listing and this lookup, in which case it is
                // passed over.
                if (sd_bus_get_name_creds(bus, *n, SD_BUS_CREDS_PID, &creds) >= 0 && sd_bus_creds_get_pid(creds, &pid) >= 0)
                    pids.push_back(static_cast<std::uint32_t>(pid));
                sd_bus_creds_unref(creds);
            }
            // The caller owns the listed names, so each string is freed here, skipped ones
            // included, and the array after the loop.
            free(*n);
        }
        free(names);
    }
    sd_bus_flush_close_unref(bus);
    return pids;
}

}  // namespace quorvanta::testing
