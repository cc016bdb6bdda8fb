#pragma once
// A menu tree as DBusMenu (com.canonical.dbusmenu) describes it: numbered
// items with their properties, and what changed between two of them. Plain
// data: the exporter (dbus_menu_linux) puts it on the bus.
#include "os/menu_bounds.hpp"

#include <casement/menu.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace casement::os::dbusmenu {

inline constexpr std::size_t max_items = max_menu_entries;
inline constexpr std::size_t max_depth = max_menu_depth;

// "icon-data": a PNG file. Equal when the files are.
struct IconData {
    std::shared_ptr<const std::vector<std::uint8_t>> png;
    friend bool operator==(const IconData& a, const IconData& b) {
        return a.png == b.png || (a.png && b.png && *a.png == *b.png);
    }
};
using Shortcut = std::vector<std::vector<std::string>>;  // "aas"
using Value = std::variant<std::string, bool, std::int32_t, Shortcut, IconData>;

struct Property {
    std::string name;
    Value value;
    friend bool operator==(const Property&, const Property&) = default;
};

struct Item {
    std::int32_t id = 0;
    std::uint64_t tag = 0;
    // An item or check entry that is enabled, in submenus that are: a click reports it.
    bool choosable = false;
    std::vector<Property> properties;  // sorted by name
    std::vector<std::int32_t> children;
    SharedPixels icon;  // what icon-data was made from
};

// The label as DBusMenu reads it: "_" marks a mnemonic there, so a plain one is doubled.
std::string escaped_label(std::string_view text);

class Layout {
public:
    // Only the root (id 0), with no children.
    Layout();
    // The tree's entries as items. An entry keeps the id it had in `before`
    // (entries are told apart by tag, and by their order among entries of
    // the same tag); a new one gets an id never used before.
    static Layout of(const MenuTree& tree, const Layout& before);

    const Item* find(std::int32_t id) const;
    const Item& root() const { return *find(0); }
    const std::map<std::int32_t, Item>& items() const { return items_; }

private:
    using EntryKey = std::pair<std::uint64_t, std::size_t>;  // tag, and how many of that tag came before
    void add_children(Item& parent, const std::vector<MenuEntry>& entries, std::size_t depth, bool enabled,
                      const Layout& before, std::map<std::uint64_t, std::size_t>& seen);

    std::map<std::int32_t, Item> items_;
    std::map<EntryKey, std::int32_t> ids_;
    std::int32_t next_id_ = 1;
};

// The item's properties with these names; all of them for none.
std::vector<Property> selected(const Item& item, std::span<const std::string> names);

struct Difference {
    // Items came, went or moved: LayoutUpdated.
    bool structure = false;
    // ItemsPropertiesUpdated: for each item that stayed, its properties with a
    // new value, and the names of those it lost.
    std::vector<std::pair<std::int32_t, std::vector<Property>>> updated;
    std::vector<std::pair<std::int32_t, std::vector<std::string>>> removed;
    bool empty() const { return !structure && updated.empty() && removed.empty(); }
};
Difference difference(const Layout& before, const Layout& after);

}  // namespace casement::os::dbusmenu
