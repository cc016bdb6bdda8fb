#pragma once
// A stand-in for the desktop's settings portal: owns
// org.freedesktop.portal.Desktop on the session bus at an address the test
// gives and answers org.freedesktop.appearance color-scheme with the value
// the test sets (0 no preference, 1 dark, 2 light).
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace quorvanta::testing {

class StandInSettingsPortal {
public:
    static std::expected<std::unique_ptr<StandInSettingsPortal>, std::string> start(const std::string& bus_address,
                                                                                     std::uint32_t color_scheme);
    ~StandInSettingsPortal();
    StandInSettingsPortal(const StandInSettingsPortal&) = delete;
    StandInSettingsPortal& operator=(const StandInSettingsPortal&) = delete;

    // Answers the value from now on; with `announce`, tells the bus it changed (SettingChanged).
    void set_color_scheme(std::uint32_t value, bool announce = false);
    // The same signal from another connection of the bus: a peer posing as the portal.
    static std::string announce_as_another(const std::string& bus_address, std::uint32_t value);

    struct State;

private:
    explicit StandInSettingsPortal(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvanta::testing
