/*
 * Records launcher badge signals from a bus so that a test can check them. Each signal reaches
 * on_update, which parses it into a local Update and appends it under the mutex; updates hands the
 * test a copy under the same mutex. start adds the match before it begins serving, and the
 * destructor ends serving before it closes the bus.
 */
#include "support/launcher_listener.hpp"
#include "support/bus_serving.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <mutex>
#include <optional>

namespace quorvanta::testing {

struct LauncherListener::State {
    sd_bus* bus = nullptr;
    mutable std::mutex mutex;
    std::vector<Update> updates;
    std::optional<BusServing> serving;

    static int on_update(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        // Keys missing from the signal keep Update's defaults: count 3 and count-visible true
        // leave progress at 0 and urgent false.
        Update update;
        const char* uri = nullptr;
        int r = sd_bus_message_read(m, "s", &uri);
        // An early return drops the whole update, since nothing is stored until the end; 0 also
        // lets sd-bus go on dispatching.
        if (r < 0) return 0;
        update.app_uri = uri;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return 0;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read(m, "s", &key) < 0) return 0;
            if (std::strcmp(key, "count") == 0) {
                if (sd_bus_message_read(m, "v", "x", &update.count) < 0) return 0;
            } else if (std::strcmp(key, "progress") == 0) {
                if (sd_bus_message_read(m, "v", "d", &update.progress) < 0) return 0;
            } else if (std::strcmp(key, "count-visible") == 0 || std::strcmp(key, "urgent") == 0 ||
                       std::strcmp(key, "progress-visible") == 0) {
                // sd-bus writes a "b" through an int pointer, so a bool field cannot be passed
                // directly.
                int value = 0;
                if (sd_bus_message_read(m, "v", "b", &value) < 0) return 0;
                (std::strcmp(key, "urgent") == 0           ? update.urgent
                 : std::strcmp(key, "count-visible") == 0 ? update.count_visible
                                                          : update.progress_visible) = value != 0;
            } else if (sd_bus_message_skip(m, "v") < 0) {
                return 0;
            }
            if (sd_bus_message_exit_container(m) < 0) return 0;
        }
        std::lock_guard lock(self->mutex);
        self->updates.push_back(update);
        return 0;
    }
};

LauncherListener::LauncherListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

LauncherListener::~LauncherListener() {
    // Serving uses this connection, so it ends before the reference is released.
    state_->serving.reset();
    sd_bus_flush_close_unref(state_->bus);
}

std::expected<std::unique_ptr<LauncherListener>, std::string> LauncherListener::start(const std::string& bus_address) {
    // On the heap, so the pointer given to the match stays valid when ownership moves to the
    // listener.
    auto state = std::make_unique<State>();
    auto bus = connect_to_bus(bus_address);
    if (!bus) return std::unexpected(bus.error());
    state->bus = *bus;
    // Added synchronously: once start returns, no signal is missed.
    if (int r = sd_bus_add_match(state->bus, nullptr,
                                 "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'",
                                 State::on_update, state.get());
        r < 0) {
        sd_bus_unref(state->bus);
        return std::unexpected("cannot listen on " + bus_address + ": " + std::strerror(-r));
    }
    state->serving.emplace(state->bus);
    return std::unique_ptr<LauncherListener>(new LauncherListener(std::move(state)));
}

std::vector<LauncherListener::Update> LauncherListener::updates() const {
    std::lock_guard lock(state_->mutex);
    return state_->updates;
}

}  // namespace quorvanta::testing
