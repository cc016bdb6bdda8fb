#pragma once
// A panel's side of DBusMenu (com.canonical.dbusmenu): reads a menu exported
// on a bus the test gives, clicks its items and hears its change signals, as
// a global menu bar or a notification area does.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvanta::testing {

class DbusMenuClient {
public:
    using Shortcut = std::vector<std::vector<std::string>>;
    using Value = std::variant<std::string, bool, std::int32_t, std::uint32_t, Shortcut, std::vector<std::uint8_t>,
                               std::vector<std::string>>;
    using Properties = std::map<std::string, Value>;
    struct Item {
        std::int32_t id = 0;
        Properties properties;
        std::vector<Item> children;
    };
    struct Layout {
        std::uint32_t revision = 0;
        Item root;
    };
    struct LayoutUpdated {
        std::uint32_t revision = 0;
        std::int32_t parent = 0;
    };
    struct PropertiesUpdated {
        std::vector<std::pair<std::int32_t, Properties>> updated;
        std::vector<std::pair<std::int32_t, std::vector<std::string>>> removed;
    };

    // The menu at `path` of the connection `service` (a unique name) on the bus at `bus_address`.
    static std::expected<std::unique_ptr<DbusMenuClient>, std::string> connect(const std::string& bus_address,
                                                                                std::string service,
                                                                                std::string path);
    ~DbusMenuClient();
    DbusMenuClient(const DbusMenuClient&) = delete;
    DbusMenuClient& operator=(const DbusMenuClient&) = delete;

    std::expected<Layout, std::string> layout(std::int32_t parent = 0, std::int32_t depth = -1,
                                              const std::vector<std::string>& names = {}) const;
    std::expected<std::vector<std::pair<std::int32_t, Properties>>, std::string> group_properties(
        const std::vector<std::int32_t>& ids, const std::vector<std::string>& names = {}) const;
    std::expected<Value, std::string> property(std::int32_t id, const std::string& name) const;
    // An object property of the menu (Version, TextDirection, Status, IconThemePath).
    std::expected<Value, std::string> menu_property(const std::string& name) const;
    // Event(id, kind, 0, 0), as a panel sends for a click ("clicked"), "opened" or "closed".
    std::expected<void, std::string> event(std::int32_t id, const std::string& kind) const;
    // EventGroup with one "clicked" per id; the ids the menu did not know.
    std::expected<std::vector<std::int32_t>, std::string> click_group(const std::vector<std::int32_t>& ids) const;
    std::expected<bool, std::string> about_to_show(std::int32_t id) const;

    // The change signals heard so far, in order, and a wait for more.
    std::vector<LayoutUpdated> layout_updates() const;
    std::vector<PropertiesUpdated> property_updates() const;
    bool wait_for_signals(std::size_t layouts, std::size_t properties, std::chrono::milliseconds timeout) const;

    struct State;

private:
    explicit DbusMenuClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The item's label, "" without one.
std::string label_of(const DbusMenuClient::Item& item);

}  // namespace quorvanta::testing
