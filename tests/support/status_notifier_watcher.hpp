#pragma once
// A stand-in for the desktop's tray host: owns org.kde.StatusNotifierWatcher
// on the session bus at an address the test gives, takes registrations
// (RegisterStatusNotifierItem, RegisteredStatusNotifierItems, the Registered
// and Unregistered signals), lets an item go when its name leaves the bus,
// and hears the items' change signals, as Plasma's watcher and panel do.
// Reads an item's properties and calls its methods as a panel does.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::testing {

class StandInWatcher {
public:
    struct Heard {
        std::string sender;  // the item connection's unique name
        std::string member;  // NewIcon, NewToolTip, NewTitle, NewStatus, PropertiesChanged
        std::string argument;  // NewStatus: the status; PropertiesChanged: the properties' names, comma-separated
    };

    static std::expected<std::unique_ptr<StandInWatcher>, std::string> start(const std::string& bus_address);
    // Leaves the bus: its name has no owner from then on.
    ~StandInWatcher();
    StandInWatcher(const StandInWatcher&) = delete;
    StandInWatcher& operator=(const StandInWatcher&) = delete;

    // Every RegisterStatusNotifierItem call's service argument, in order.
    std::vector<std::string> registrations() const;
    // RegisteredStatusNotifierItems now: "<bus name>/StatusNotifierItem" each.
    std::vector<std::string> registered() const;
    // What StatusNotifierItemUnregistered was sent for, in order.
    std::vector<std::string> unregistered() const;
    std::vector<Heard> heard() const;

    struct State;

private:
    explicit StandInWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct ItemPixmap {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> argb;  // as sent: A, R, G, B per pixel
    bool operator==(const ItemPixmap&) const = default;
};

struct ItemProperties {
    std::string id, category, title, status, icon_name, icon_theme_path, menu;
    std::vector<ItemPixmap> pixmaps;
    std::string tooltip_icon, tooltip_title, tooltip_text;
    std::vector<ItemPixmap> tooltip_pixmaps;
    bool item_is_menu = false;
    std::int32_t window_id = -1;
};

// GetAll of org.kde.StatusNotifierItem on the named item, over a connection of the caller's own.
std::expected<ItemProperties, std::string> read_item(const std::string& bus_address, const std::string& service);
// Activate, SecondaryActivate or ContextMenu (x, y) on the item, answered.
std::expected<void, std::string> call_item(const std::string& bus_address, const std::string& service,
                                           const std::string& method, std::int32_t x, std::int32_t y);
// The unique name owning `name`, or empty.
std::string bus_name_owner(const std::string& bus_address, const std::string& name);

}  // namespace quorvanta::testing
