/*
 * Builds menu nodes from the JSON a page gives. read_menu reads one node with everything under it
 * and read_items a list for a menu that exists already; both use a Reader, whose node, items and
 * item call one another level by level. Whatever the JSON cannot supply, such as new ids, existing
 * items, icons, handlers and default texts, comes from the caller's MenuReading. The first refusal
 * ends the reading and is returned as text, and new nodes are recorded in `made` as they appear.
 */
#include "services/menu_options.hpp"

#include "bridge/args.hpp"
#include "services/menu_accelerator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

namespace quorvanta::services {
namespace {

using bridge::Json;

// The options each kind accepts. Reader::node refuses any other key first, so its later steps read
// every option without asking whether the kind has it.
constexpr std::string_view menu_keys[] = {"id", "items"};
constexpr std::string_view submenu_keys[] = {"id", "text", "enabled", "items"};
constexpr std::string_view item_keys[] = {"id", "text", "enabled", "accelerator", "handler"};
constexpr std::string_view check_keys[] = {"id", "text", "enabled", "checked", "accelerator", "handler"};
constexpr std::string_view icon_keys[] = {"id", "text", "enabled", "accelerator", "icon", "handler"};
constexpr std::string_view separator_keys[] = {"id"};
constexpr std::string_view predefined_keys[] = {"id", "predefined", "text"};

// predefined leaves the switch for the final return, so every path returns a list.
std::span<const std::string_view> keys_of(MenuKind kind) {
    switch (kind) {
        case MenuKind::menu: return menu_keys;
        case MenuKind::submenu: return submenu_keys;
        case MenuKind::item: return item_keys;
        case MenuKind::check: return check_keys;
        case MenuKind::icon: return icon_keys;
        case MenuKind::separator: return separator_keys;
        case MenuKind::predefined: break;
    }
    return predefined_keys;
}

std::string joined(std::span<const std::string_view> keys) {
    std::string text;
    for (auto key : keys) {
        if (!text.empty()) text += ", ";
        text += key;
    }
    return text;
}

std::string entries_refusal() {
    return fmt::format("a menu shows at most {} entries, an item counted once for every place it sits",
                       MenuNode::max_entries);
}

// The option's value, or null when it is absent.
const Json& option(const Json& options, std::string_view key) {
    // Static, so that the reference returned for an absent key stays valid. An explicit null reads
    // the same as an absent key.
    static const Json none;
    auto found = options.find(std::string(key));
    return found == options.end() ? none : *found;
}

// Three outcomes: an error for a wrong type, an empty optional when not given, or the value.
// Callers test the outer result before the inner one.
std::expected<std::optional<bool>, std::string> flag(const Json& options, std::string_view key) {
    const Json& value = option(options, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_boolean())
        return std::unexpected(fmt::format("option `{}` is a boolean, not {}", key, bridge::args::describe_unexpected(value)));
    return value.get<bool>();
}

std::expected<std::optional<std::string>, std::string> text(const Json& options, std::string_view key) {
    const Json& value = option(options, key);
    if (value.is_null()) return std::nullopt;
    if (!value.is_string())
        return std::unexpected(fmt::format("option `{}` is a string, not {}", key, bridge::args::describe_unexpected(value)));
    return value.get<std::string>();
}

// Lives for one read. It refers to the caller's reading and list, so both must outlive it;
// `objects` counts the nodes described across all levels of that read.
struct Reader {
    const MenuReading& reading;
    std::vector<std::shared_ptr<MenuNode>>& made;
    std::size_t objects = 0;

    std::expected<std::shared_ptr<MenuNode>, std::string> node(const Json& kind_value, const Json& options,
                                                               std::size_t depth);
    std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string> items(const Json& value, std::size_t depth);
    std::expected<std::shared_ptr<MenuNode>, std::string> item(const Json& value, std::size_t depth);
};

std::expected<std::shared_ptr<MenuNode>, std::string> Reader::node(const Json& kind_value, const Json& given,
                                                                   std::size_t depth) {
    static const std::string kinds = "menu, submenu, item, check, icon, separator, predefined";
    if (!kind_value.is_string())
        return std::unexpected(fmt::format("a menu item's kind is one of {}, not {}", kinds,
                                           bridge::args::describe_unexpected(kind_value)));
    const auto kind = menu_kind_named(kind_value.get_ref<const std::string&>());
    if (!kind)
        return std::unexpected(fmt::format("unknown menu item kind `{}`: one of {}",
                                           kind_value.get_ref<const std::string&>(), kinds));
    static const Json no_options = Json::object();
    // A null for the options means none given, so a plain item needs no map.
    const Json& options = given.is_null() ? no_options : given;
    if (!options.is_object())
        return std::unexpected(
            fmt::format("a menu item's options are a map, not {}", bridge::args::describe_unexpected(options)));
    // Tested before the children are read, so deeply nested input stops the recursion at depth 9.
    // insert alone would refuse it only after the whole tree was built.
    if (depth > MenuNode::max_depth) return std::unexpected(fmt::format("menus nest at most {} deep", MenuNode::max_depth));
    if (++objects > MenuNode::max_entries) return std::unexpected(entries_refusal());
    // The MenuNode constructor raises the tally, so nodes made earlier in this same read count
    // here. Without a tally there is no such limit.
    if (reading.tally && *reading.tally >= reading.max_nodes)
        return std::unexpected(fmt::format("a page may hold at most {} menu items; close some first", reading.max_nodes));

    const auto keys = keys_of(*kind);
    // `kind` passes because an item in a list carries it in the same map as its options.
    for (const auto& [key, value] : options.items())
        if (key != "kind" && std::ranges::find(keys, key) == keys.end())
            return std::unexpected(fmt::format("kind `{}` has no option `{}`; its options are {}", menu_kind_name(*kind), key,
                                               joined(keys)));

    auto id = text(options, "id");
    if (!id) return std::unexpected(id.error());
    // An id that is given must not be empty; one left out is made up further down.
    if (*id && ((*id)->empty() || (*id)->size() > MenuNode::max_id))
        return std::unexpected(fmt::format("a menu item's id is a text of 1 to {} bytes", MenuNode::max_id));

    MenuItemState state;
    auto given_text = text(options, "text");
    if (!given_text) return std::unexpected(given_text.error());
    if (*given_text) {
        if (auto fits = check_item_text(**given_text); !fits) return std::unexpected(fits.error());
        state.text = std::move(**given_text);
    }
    // A field is written only when its option is given, so the defaults of MenuItemState stand
    // otherwise: enabled, and not checked.
    for (auto [key, field] : {std::pair{"enabled", &state.enabled}, std::pair{"checked", &state.checked}}) {
        auto value = flag(options, key);
        if (!value) return std::unexpected(value.error());
        if (*value) *field = **value;
    }
    auto accelerator = text(options, "accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    if (*accelerator) {
        auto chord = parse_accelerator(**accelerator);
        if (!chord) return std::unexpected(chord.error());
        state.accelerator = std::move(*chord);
    }
    if (const Json& icon = option(options, "icon"); !icon.is_null()) {
        auto pixels = reading.icon(icon);
        if (!pixels) return std::unexpected(pixels.error());
        state.icon = std::move(*pixels);
    }
    if (*kind == MenuKind::predefined) {
        auto name = text(options, "predefined");
        if (!name) return std::unexpected(name.error());
        if (!*name) return std::unexpected(fmt::format("a predefined item names its action: one of {}", predefined_names()));
        state.predefined = predefined_named(**name);
        if (!state.predefined)
            return std::unexpected(fmt::format("unknown predefined item `{}`: one of {}", **name, predefined_names()));
        // Only a missing text gets the default; an empty one given on purpose stays empty. The
        // optional still tells them apart after its string was moved out above.
        if (!*given_text) state.text = reading.default_text(*state.predefined);
    }
    std::optional<MenuHandler> handler;
    if (const Json& value = option(options, "handler"); !value.is_null()) {
        auto read = reading.handler(value);
        if (!read) return std::unexpected(read.error());
        handler = std::move(*read);
    }

    // Made only once the node's own options have all passed, so a refusal up to here leaves no
    // node behind. new_id is called only when the page gave no id.
    auto node = std::make_shared<MenuNode>(*kind, *id ? std::move(**id) : reading.new_id(), std::move(state), reading.tally);
    node->handler = std::move(handler);
    // Recorded before its children are read, so a parent comes ahead of the new nodes under it in
    // `made`.
    made.push_back(node);
    if (const Json& value = option(options, "items"); !value.is_null()) {
        auto children = items(value, depth + 1);
        if (!children) return std::unexpected(children.error());
        // insert checks depth and entries again: the children may be existing items whose own
        // submenus this read has not counted.
        if (auto inserted = node->insert(0, *children); !inserted) return std::unexpected(inserted.error());
    }
    return node;
}

std::expected<std::shared_ptr<MenuNode>, std::string> Reader::item(const Json& value, std::size_t depth) {
    // An existing item is named by its id and adds nothing to `made` or `objects`. A negative,
    // fractional or too large number falls through to the refusal at the end, so the cast sees at
    // most UINT32_MAX.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX)
        return reading.existing(static_cast<ResourceId>(value.get<std::uint64_t>()));
    if (value.is_object()) {
        auto kind = value.find("kind");
        if (kind == value.end())
            return std::unexpected(std::string("an item given by its options names its `kind`"));
        return node(*kind, value, depth);
    }
    return std::unexpected(fmt::format("an item is a resource id or a map of options with its kind, not {}",
                                       bridge::args::describe_unexpected(value)));
}

std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string> Reader::items(const Json& value, std::size_t depth) {
    std::vector<std::shared_ptr<MenuNode>> nodes;
    // A single item may stand without an array around it. An empty array gives an empty list, not
    // a refusal.
    if (!value.is_array()) {
        auto one = item(value, depth);
        if (!one) return std::unexpected(one.error());
        nodes.push_back(std::move(*one));
        return nodes;
    }
    // Tested before any element is read, so a list that is too long makes no nodes.
    if (value.size() > MenuNode::max_children)
        return std::unexpected(fmt::format("a menu holds at most {} items", MenuNode::max_children));
    for (const auto& each : value) {
        auto one = item(each, depth);
        if (!one) return std::unexpected(one.error());
        nodes.push_back(std::move(*one));
    }
    return nodes;
}

}  // namespace

std::expected<ReadMenu, std::string> read_menu(const Json& kind, const Json& options, const MenuReading& reading) {
    ReadMenu read;
    Reader reader{reading, read.made};
    // The outermost node is at depth 0, so its items are read at 1 and the deepest allowed at 8.
    auto node = reader.node(kind, options, 0);
    if (!node) return std::unexpected(node.error());
    read.node = std::move(*node);
    return read;
}

std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string> read_items(
    const Json& items, const MenuReading& reading, std::vector<std::shared_ptr<MenuNode>>& made) {
    // `made` belongs to the caller, so after a refusal it still holds the nodes made before it.
    // read_menu differs: its list goes with the failed result.
    Reader reader{reading, made};
    // Depth starts at 1 because the items will sit in some menu. How deep that menu lies is not
    // known here; MenuNode::insert counts it when they are put in.
    return reader.items(items, 1);
}

}  // namespace quorvanta::services
