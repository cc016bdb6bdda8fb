/*
 * Answers one desktop setting, the colour scheme, on a test bus and can signal its change. The
 * test stores the value in an atomic that read_one loads for its reply, so no mutex is needed. A
 * signal is sent either by work posted to the serving connection or from a separate short-lived
 * connection.
 */
#include "support/settings_portal.hpp"
#include "support/bus_serving.hpp"

#include <systemd/sd-bus.h>

#include <atomic>
#include <optional>
#include <string_view>

namespace quorvanta::testing {

struct StandInSettingsPortal::State {
    sd_bus* bus = nullptr;
    std::atomic<std::uint32_t> color_scheme{0};
    std::optional<BusServing> serving;

    static int read_one(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<State*>(userdata);
        const char* space = nullptr;
        const char* key = nullptr;
        if (int r = sd_bus_message_read(m, "ss", &space, &key); r < 0) return r;
        // Both strings must match; other settings get an error reply, which sd-bus builds from the
        // error set here.
        if (std::string_view(space) != "org.freedesktop.appearance" || std::string_view(key) != "color-scheme")
            return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
        return sd_bus_reply_method_return(m, "v", "u", self->color_scheme.load());
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ReadOne", "ss", "v", read_one, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
};

StandInSettingsPortal::StandInSettingsPortal(std::unique_ptr<State> state) : state_(std::move(state)) {}

StandInSettingsPortal::~StandInSettingsPortal() {
    state_->serving.reset();
    sd_bus_flush_close_unref(state_->bus);
}

std::expected<std::unique_ptr<StandInSettingsPortal>, std::string> StandInSettingsPortal::start(
    const std::string& bus_address, std::uint32_t color_scheme) {
    auto state = std::make_unique<State>();
    // Set before the object is served, so the first answer already carries the test's value.
    state->color_scheme = color_scheme;
    auto bus = serve_on_bus(bus_address, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                            "org.freedesktop.portal.Settings", State::vtable, state.get());
    if (!bus) return std::unexpected(bus.error());
    state->bus = *bus;
    state->serving.emplace(state->bus);
    return std::unique_ptr<StandInSettingsPortal>(new StandInSettingsPortal(std::move(state)));
}

namespace {
int announce(sd_bus* bus, std::uint32_t value) {
    return sd_bus_emit_signal(bus, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                              "SettingChanged", "ssv", "org.freedesktop.appearance", "color-scheme", "u", value);
}
}  // namespace

void StandInSettingsPortal::set_color_scheme(std::uint32_t value, bool announce_it) {
    // Stored before the signal is posted, so a client that reads on hearing it does not get the
    // older value. Without announce_it, the value changes silently.
    state_->color_scheme = value;
    if (announce_it) state_->serving->post([value](sd_bus* bus) { announce(bus, value); });
}

std::string StandInSettingsPortal::announce_as_another(const std::string& bus_address, std::uint32_t value) {
    auto bus = connect_to_bus(bus_address);
    if (!bus) return bus.error();
    // This connection does not request the portal's name, so the signal carries a different sender
    // from the portal's own.
    const int r = announce(*bus, value);
    // The flush sends the queued signal before the connection closes.
    sd_bus_flush_close_unref(*bus);
    return r < 0 ? "cannot send the signal" : "";
}

}  // namespace quorvanta::testing
