#pragma once
// Hears the desktop's settings portal tell that its colour scheme changed
// (org.freedesktop.portal.Settings SettingChanged). Only the portal's own
// signals count: any peer on the bus could send one. Runs on the main loop.
#include <casement/webview.hpp>

#include "os/loop_bus_linux.hpp"

#include <asio/io_context.hpp>
#include <systemd/sd-bus.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace casement::os {

class SettingsWatch {
public:
    // The new preference; none when the desktop has none now.
    using OnColorScheme = std::function<void(std::optional<WindowTheme>)>;

    // Nothing without a session bus.
    static std::unique_ptr<SettingsWatch> open(asio::io_context& io, OnColorScheme on_change);
    ~SettingsWatch();
    SettingsWatch(const SettingsWatch&) = delete;
    SettingsWatch& operator=(const SettingsWatch&) = delete;

private:
    SettingsWatch(std::unique_ptr<LoopBus> bus, OnColorScheme on_change);
    void ask_owner();
    static int on_setting_changed(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*);

    std::unique_ptr<LoopBus> bus_;
    OnColorScheme on_change_;
    std::string portal_;  // the portal's unique name now; empty while none owns it
};

}  // namespace casement::os
