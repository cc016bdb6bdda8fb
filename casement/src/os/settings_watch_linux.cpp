#include "os/settings_watch_linux.hpp"

#include "os/color_scheme.hpp"

#include <string_view>

namespace casement::os {

namespace {
constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
}  // namespace

std::unique_ptr<SettingsWatch> SettingsWatch::open(asio::io_context& io, OnColorScheme on_change) {
    auto loop_bus = LoopBus::open_user(io);
    if (!loop_bus) return nullptr;
    sd_bus* bus = loop_bus->get();
    std::unique_ptr<SettingsWatch> watch(new SettingsWatch(std::move(loop_bus), std::move(on_change)));
    if (sd_bus_match_signal(bus, nullptr, nullptr, portal_path, settings_interface, "SettingChanged",
                            &SettingsWatch::on_setting_changed, watch.get()) < 0 ||
        sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameOwnerChanged", &SettingsWatch::on_owner_changed, watch.get()) < 0)
        return nullptr;
    watch->ask_owner();
    watch->bus_->flush();
    return watch;
}

SettingsWatch::SettingsWatch(std::unique_ptr<LoopBus> bus, OnColorScheme on_change)
    : bus_(std::move(bus)), on_change_(std::move(on_change)) {}

SettingsWatch::~SettingsWatch() = default;

// Once, at the start, without waiting for the bus; afterwards NameOwnerChanged keeps it current.
void SettingsWatch::ask_owner() {
    sd_bus_call_method_async(
        bus_->get(), nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
            const char* owner = nullptr;
            auto* self = static_cast<SettingsWatch*>(userdata);
            // An owner heard of meanwhile is newer than this answer.
            if (self->portal_.empty() && !sd_bus_message_is_method_error(reply, nullptr) &&
                sd_bus_message_read(reply, "s", &owner) >= 0 && owner)
                self->portal_ = owner;
            return 0;
        },
        this, "s", portal_name);
}

int SettingsWatch::on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SettingsWatch*>(userdata);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !name) return 0;
    if (std::string_view(name) == portal_name) self->portal_ = after ? after : "";
    return 0;
}

int SettingsWatch::on_setting_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<SettingsWatch*>(userdata);
    const char* sender = sd_bus_message_get_sender(m);
    if (self->portal_.empty() || !sender || self->portal_ != sender) return 0;
    const char *space = nullptr, *key = nullptr;
    if (sd_bus_message_read(m, "ss", &space, &key) < 0 || !space || !key) return 0;
    if (std::string_view(space) != "org.freedesktop.appearance" || std::string_view(key) != "color-scheme") return 0;
    std::uint32_t value = 0;
    if (sd_bus_message_enter_container(m, 'v', "u") < 0 || sd_bus_message_read(m, "u", &value) < 0) return 0;
    self->on_change_(theme_from_color_scheme(value));
    return 0;
}

}  // namespace casement::os
