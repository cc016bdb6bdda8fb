/*
 * Turns a menu tree into a flat map of numbered items and finds what differs between two such
 * maps. Layout::of walks the tree depth first, looks up known ids and icons in the earlier layout,
 * and takes fresh ids from next_id_ for the other entries. The difference function then pairs
 * items by id, so its result means something only when the later layout was built from the earlier
 * one.
 */
#include "os/dbus_menu_layout.hpp"

#include "os/key_symbols.hpp"
#include "os/png_encode.hpp"

#include <algorithm>
#include <limits>

namespace casement::os::dbusmenu {

namespace {

void sort(std::vector<Property>& properties) {
    std::ranges::sort(properties, {}, &Property::name);
}

// The icon as a PNG file; the one made before when the image is the same.
std::optional<IconData> icon_data(const SharedPixels& icon, const Item* before) {
    if (!icon) return std::nullopt;
    // Reuse also keeps the same png pointer, so IconData's comparison ends there without going
    // through the bytes.
    if (before && before->icon == icon)
        for (const auto& property : before->properties)
            if (property.name == "icon-data") return std::get<IconData>(property.value);
    auto png = encode_png(*icon);
    if (png.empty()) return std::nullopt;
    return IconData{std::make_shared<const std::vector<std::uint8_t>>(std::move(png))};
}

// `enabled`: the entry's own; a disabled submenu shows its entries as they are.
std::vector<Property> properties_of(const MenuEntry& entry, bool enabled, const Item* before) {
    std::vector<Property> properties;
    if (entry.kind == MenuEntryKind::separator) {
        properties.push_back({"type", std::string("separator")});
        return properties;
    }
    properties.push_back({"label", escaped_label(entry.text)});
    properties.push_back({"enabled", enabled});
    if (entry.kind == MenuEntryKind::check) {
        properties.push_back({"toggle-type", std::string("checkmark")});
        properties.push_back({"toggle-state", std::int32_t{entry.checked ? 1 : 0}});
    }
    if (entry.kind == MenuEntryKind::submenu) properties.push_back({"children-display", std::string("submenu")});
    if (entry.accelerator && entry.kind != MenuEntryKind::submenu)
        if (auto keys = shortcut_keys(*entry.accelerator); !keys.empty())
            properties.push_back({"shortcut", Shortcut{std::move(keys)}});
    if (auto icon = icon_data(entry.icon, before)) properties.push_back({"icon-data", std::move(*icon)});
    sort(properties);
    return properties;
}

}  // namespace

std::string escaped_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// Id 0 is taken here and next_id_ starts at 1, so no entry gets the root's number and root() has
// an item to return.
Layout::Layout() {
    Item root;
    root.properties = {{"children-display", std::string("submenu")}};
    items_.emplace(0, std::move(root));
}

Layout Layout::of(const MenuTree& tree, const Layout& before) {
    Layout layout;
    layout.next_id_ = before.next_id_;
    // Ids are never used twice; once they run out, every entry is numbered anew.
    const bool renumber = before.next_id_ > std::numeric_limits<std::int32_t>::max() - static_cast<std::int32_t>(max_items);
    // The renumbered walk gets an empty layout as its earlier one, since ids kept from the old one
    // could clash with those counted from 1 again.
    if (renumber) layout.next_id_ = 1;
    const Layout none;
    std::map<std::uint64_t, std::size_t> seen;
    // A map's elements stay where they are as others are added.
    layout.add_children(layout.items_.at(0), tree.entries, 1, true, renumber ? none : before, seen);
    return layout;
}

// Entries of one tag are counted in `seen` across the whole tree. With ids 4 and 5 for two entries
// of tag 7, dropping the first leaves the other as the first of its tag, so it takes over id 4 and
// id 5 goes.
void Layout::add_children(Item& parent, const std::vector<MenuEntry>& entries, std::size_t depth, bool enabled,
                          const Layout& before, std::map<std::uint64_t, std::size_t>& seen) {
    if (depth > max_depth) return;
    for (const auto& entry : entries) {
        if (items_.size() > max_items) return;
        const EntryKey key{entry.tag, seen[entry.tag]++};
        std::int32_t id = 0;
        if (auto known = before.ids_.find(key); known != before.ids_.end())
            id = known->second;
        else
            id = next_id_++;
        ids_.emplace(key, id);

        Item item;
        item.id = id;
        item.tag = entry.tag;
        const bool shown_enabled = entry.enabled && enabled;
        // Here the submenus above count, unlike in the enabled property: an enabled item in a
        // disabled submenu is sent as enabled, but a click on it is not reported.
        item.choosable = shown_enabled && (entry.kind == MenuEntryKind::item || entry.kind == MenuEntryKind::check);
        item.properties = properties_of(entry, entry.enabled, before.find(id));
        item.icon = entry.icon;
        // The children write their ids into this item, so it moves into items_ only after they are
        // done.
        if (entry.kind == MenuEntryKind::submenu) add_children(item, entry.children, depth + 1, shown_enabled, before, seen);
        parent.children.push_back(id);
        items_.emplace(id, std::move(item));
    }
}

const Item* Layout::find(std::int32_t id) const {
    auto found = items_.find(id);
    return found == items_.end() ? nullptr : &found->second;
}

std::vector<Property> selected(const Item& item, std::span<const std::string> names) {
    if (names.empty()) return item.properties;
    std::vector<Property> chosen;
    for (const auto& property : item.properties)
        if (std::ranges::find(names, property.name) != names.end()) chosen.push_back(property);
    return chosen;
}

// Equal sizes with all later ids known mean the same set of items. When one went and one came, the
// sizes match but the new id is unknown, so structure is still set.
Difference difference(const Layout& before, const Layout& after) {
    Difference difference;
    difference.structure = before.items().size() != after.items().size();
    for (const auto& [id, now] : after.items()) {
        const Item* then = before.find(id);
        if (!then) {
            difference.structure = true;
            continue;
        }
        if (then->children != now.children) difference.structure = true;
        std::vector<Property> updated;
        // Name and value must both match: a toggle-state going from 0 to 1 is listed here, while
        // the removed list below compares names only and leaves it out.
        for (const auto& property : now.properties)
            if (std::ranges::find(then->properties, property) == then->properties.end()) updated.push_back(property);
        std::vector<std::string> removed;
        for (const auto& property : then->properties)
            if (std::ranges::find(now.properties, property.name, &Property::name) == now.properties.end())
                removed.push_back(property.name);
        if (!updated.empty()) difference.updated.emplace_back(id, std::move(updated));
        if (!removed.empty()) difference.removed.emplace_back(id, std::move(removed));
    }
    return difference;
}

}  // namespace casement::os::dbusmenu
