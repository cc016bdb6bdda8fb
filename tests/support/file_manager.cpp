/*
 * Answers ShowItems on the session bus and keeps the URIs of each call for the test to read. start
 * registers the object and takes the name before the serving thread begins; from then on that
 * thread alone uses the connection, and a mutex guards the list it shares with shown().
 */
#include "support/file_manager.hpp"
#include "support/bus_serving.hpp"

#include <systemd/sd-bus.h>

#include <mutex>
#include <optional>

namespace quorvanta::testing {

struct StandInFileManager::State {
    sd_bus* bus = nullptr;
    mutable std::mutex mutex;
    std::vector<std::vector<std::string>> shown;
    std::optional<BusServing> serving;

    static int show_items(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        char** uris = nullptr;
        // Only the URI array is read; the string that follows it in the signature is ignored.
        if (int r = sd_bus_message_read_strv(m, &uris); r < 0) return r;
        std::vector<std::string> call;
        for (char** u = uris; u && *u; ++u) {
            call.emplace_back(*u);
            free(*u);
        }
        free(uris);
        {
            // Recorded before the reply goes out, so a caller that has its answer can rely on
            // shown() including the call.
            std::lock_guard lock(self->mutex);
            self->shown.push_back(std::move(call));
        }
        return sd_bus_reply_method_return(m, "");
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ShowItems", "ass", "", show_items, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
};

StandInFileManager::StandInFileManager(std::unique_ptr<State> state) : state_(std::move(state)) {}

StandInFileManager::~StandInFileManager() {
    // Joins the thread before the connection it uses is closed.
    state_->serving.reset();
    sd_bus_flush_close_unref(state_->bus);
}

std::expected<std::unique_ptr<StandInFileManager>, std::string> StandInFileManager::start(
    const std::string& bus_address) {
    auto state = std::make_unique<State>();
    auto bus = serve_on_bus(bus_address, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                            "org.freedesktop.FileManager1", State::vtable, state.get());
    // Also reached when another connection already owns the name, since it is requested without
    // queueing or replacing.
    if (!bus) return std::unexpected(bus.error());
    state->bus = *bus;
    state->serving.emplace(state->bus);
    return std::unique_ptr<StandInFileManager>(new StandInFileManager(std::move(state)));
}

std::vector<std::vector<std::string>> StandInFileManager::shown() const {
    std::lock_guard lock(state_->mutex);
    return state_->shown;
}

}  // namespace quorvanta::testing
