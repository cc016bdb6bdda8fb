#pragma once
// A stand-in for the desktop's global menu bar: owns
// com.canonical.AppMenu.Registrar on the session bus at an address the test
// gives, records every RegisterWindow and UnregisterWindow and reads a
// registered menu back over DBusMenu, as a panel does.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::testing {

class StandInRegistrar {
public:
    struct Registration {
        std::uint32_t window = 0;
        std::string menu_path;
        std::string sender;
    };

    static std::expected<std::unique_ptr<StandInRegistrar>, std::string> start(const std::string& bus_address);
    ~StandInRegistrar();
    StandInRegistrar(const StandInRegistrar&) = delete;
    StandInRegistrar& operator=(const StandInRegistrar&) = delete;

    std::vector<Registration> registrations() const;
    // The windows named in UnregisterWindow calls, in order.
    std::vector<std::uint32_t> unregistrations() const;
    // A call from another connection through the bus to the registrar and
    // back: whatever the bus delivered to it before has been handled.
    std::expected<void, std::string> round_trip() const;
    // The labels of the registered menu's items, depth-first, submenus indented.
    std::expected<std::vector<std::string>, std::string> menu_labels(const Registration& registration) const;
    // The process ids of the bus's connections (the test's own among them).
    std::vector<std::uint32_t> connected_processes() const;

    struct State;

private:
    explicit StandInRegistrar(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvanta::testing
