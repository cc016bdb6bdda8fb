#pragma once
// A stand-in for the desktop's notification server: owns
// org.freedesktop.Notifications on the session bus at an address the test
// gives, records every Notify as the desktop would show it, and can act as
// the user does on a shown notification (a click on one of its actions).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

class StandInNotifications {
public:
    struct Notification {
        std::uint32_t id = 0;
        std::string app_name, app_icon, summary, body;
        std::vector<std::string> actions;  // key, label, key, label …
        std::optional<std::string> desktop_entry;  // the "desktop-entry" hint
        std::string sender;
    };

    static std::expected<std::unique_ptr<StandInNotifications>, std::string> start(const std::string& bus_address);
    ~StandInNotifications();
    StandInNotifications(const StandInNotifications&) = delete;
    StandInNotifications& operator=(const StandInNotifications&) = delete;

    std::vector<Notification> shown() const;
    // The user clicks the action with this key on the notification.
    void invoke_action(std::uint32_t id, const std::string& key);

    struct State;

private:
    explicit StandInNotifications(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvanta::testing
