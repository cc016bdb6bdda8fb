/*
 * Keeps menus as a graph in which a node shares ownership of its items, and each item holds plain
 * pointers back to its parents, one for every place it sits. insert, remove_at and the destructor
 * keep the two sides in step; the upward walks for depth, cycles and topmost menus depend on that.
 * Two tables translate kinds and predefined actions to and from their wire names. Separately,
 * MenuHandler sends a choice to the document that made the item, as a numbered channel message.
 */
#include "services/menu_node.hpp"

#include "bridge/wire.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quorvanta::services {
namespace {

constexpr std::array<std::pair<MenuKind, std::string_view>, 7> kind_names{{
    {MenuKind::menu, "menu"},
    {MenuKind::submenu, "submenu"},
    {MenuKind::item, "item"},
    {MenuKind::check, "check"},
    {MenuKind::icon, "icon"},
    {MenuKind::separator, "separator"},
    {MenuKind::predefined, "predefined"},
}};

// Used in both directions and for the list in predefined_names, so the order here is the order
// pages read in refusals.
constexpr std::array<std::pair<PredefinedAction, std::string_view>, 13> predefined_table{{
    {PredefinedAction::copy, "copy"},
    {PredefinedAction::cut, "cut"},
    {PredefinedAction::paste, "paste"},
    {PredefinedAction::select_all, "select_all"},
    {PredefinedAction::undo, "undo"},
    {PredefinedAction::redo, "redo"},
    {PredefinedAction::minimize, "minimize"},
    {PredefinedAction::maximize, "maximize"},
    {PredefinedAction::fullscreen, "fullscreen"},
    {PredefinedAction::close_window, "close_window"},
    {PredefinedAction::quit, "quit"},
    {PredefinedAction::about, "about"},
    {PredefinedAction::separator, "separator"},
}};

// What a node costs its document, whatever it shows: the largest text and,
// for an icon item, the largest menu icon.
constexpr std::size_t node_bytes = 8 * 1024;
// Four bytes a pixel: 262,144 bytes, so an icon item costs 270,336 with node_bytes. The side is
// written out here, so a change to max_menu_icon_side needs one here as well.
constexpr std::size_t icon_bytes = 256 * 256 * 4;

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
    for (const auto& [k, name] : kind_names)
        if (k == kind) return name;
    // Every MenuKind is in the table, so only a value outside the enum gets here.
    return "item";
}

std::optional<MenuKind> menu_kind_named(std::string_view name) {
    for (const auto& [kind, text] : kind_names)
        if (text == name) return kind;
    return std::nullopt;
}

std::string_view predefined_name(PredefinedAction action) {
    for (const auto& [a, name] : predefined_table)
        if (a == action) return name;
    return "separator";
}

std::optional<PredefinedAction> predefined_named(std::string_view name) {
    for (const auto& [action, text] : predefined_table)
        if (text == name) return action;
    return std::nullopt;
}

std::string predefined_names() {
    std::string names;
    for (const auto& [action, name] : predefined_table) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

bool is_editing(PredefinedAction action) {
    switch (action) {
        case PredefinedAction::copy:
        case PredefinedAction::cut:
        case PredefinedAction::paste:
        case PredefinedAction::select_all:
        case PredefinedAction::undo:
        case PredefinedAction::redo: return true;
        default: return false;
    }
}

void MenuHandler::deliver(const bridge::Json& message) {
    // The handler holds the view weakly, so an item that outlives its window does not keep the
    // page alive.
    auto page = view.lock();
    // Only the document that made the item: never a later one of its origin.
    if (!page || !pending || !page->holds(document)) return;
    // The number is taken only after the checks above, so a message that is dropped leaves no gap
    // in the numbering.
    auto script = bridge::channel_message(callback, delivered++, bridge::ChannelData{bridge::dump_lossy(message)},
                                          *pending, document.origin);
    bridge::evaluate_in_page(page, document, std::move(script), pending);
}

std::size_t text_length(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts code
    // points, so "é" is two bytes but one character. The text is not checked for being well
    // formed.
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::expected<void, std::string> check_item_text(std::string_view text) {
    if (text_length(text) > MenuNode::max_text)
        return std::unexpected(fmt::format("an item's text is at most {} characters", MenuNode::max_text));
    return {};
}

MenuNode::MenuNode(MenuKind kind, std::string id, MenuItemState state, std::shared_ptr<std::size_t> tally)
    : state(std::move(state)), kind_(kind), id_(std::move(id)), tally_(std::move(tally)) {
    if (tally_) ++*tally_;
}

MenuNode::~MenuNode() {
    // Items may live on in other menus or in a caller's hands, and would otherwise keep a pointer
    // to this dead node. An item that sits here twice is unlinked twice, once per place.
    for (std::size_t i = 0; i < items_.size(); ++i) unlink(i);
    if (tally_) --*tally_;
}

std::size_t MenuNode::bytes() const { return node_bytes + (kind_ == MenuKind::icon ? icon_bytes : 0); }

void MenuNode::unlink(std::size_t position) {
    auto& parents = items_[position]->parents_;
    // Erases one entry only: an item that sits here twice must keep the other for its remaining
    // place.
    if (auto found = std::ranges::find(parents, this); found != parents.end()) parents.erase(found);
}

std::size_t MenuNode::levels_above() const {
    // Remembered per node: many places may share the menus above them.
    std::unordered_map<const MenuNode*, std::size_t> known;
    // Takes itself as a parameter so that it can recurse. It ends because no menu contains itself:
    // a menu held by none has 0 levels above it, an item of its submenu 2.
    auto above = [&](auto& self, const MenuNode& node) -> std::size_t {
        if (auto found = known.find(&node); found != known.end()) return found->second;
        std::size_t levels = 0;
        for (const MenuNode* parent : node.parents_) levels = std::max(levels, 1 + self(self, *parent));
        known.emplace(&node, levels);
        return levels;
    };
    return above(above, *this);
}

std::size_t MenuNode::levels_below() const {
    std::size_t levels = 0;
    // Recursion stays shallow because insert bounds the nesting. An item and an empty submenu both
    // give 0.
    for (const auto& item : items_) levels = std::max(levels, 1 + item->levels_below());
    return levels;
}

std::vector<const MenuNode*> MenuNode::tops() const {
    std::vector<const MenuNode*> found, waiting{this};
    // Shared menus are reached by several paths; `seen` makes each count once, so no top is listed
    // twice.
    std::unordered_set<const MenuNode*> seen{this};
    while (!waiting.empty()) {
        const MenuNode* node = waiting.back();
        waiting.pop_back();
        if (node->parents_.empty()) found.push_back(node);
        for (const MenuNode* parent : node->parents_)
            if (seen.insert(parent).second) waiting.push_back(parent);
    }
    return found;
}

bool MenuNode::contains(const MenuNode& node) const {
    // Searches upward from the node through its parents, so this menu's items need not be walked.
    std::vector<const MenuNode*> waiting{&node};
    std::unordered_set<const MenuNode*> seen{&node};
    while (!waiting.empty()) {
        const MenuNode* at = waiting.back();
        waiting.pop_back();
        if (at == this) return true;
        for (const MenuNode* parent : at->parents_)
            if (seen.insert(parent).second) waiting.push_back(parent);
    }
    return false;
}

// Counts places, not nodes, so there is deliberately no `seen` set: a submenu of 3 items that sits
// twice in a menu gives 2 + 3 + 3 = 8. Stopping just past the limit bounds the walk, since nested
// sharing multiplies the count.
std::size_t MenuNode::entries(std::size_t limit) const {
    std::size_t count = 0;
    std::vector<const MenuNode*> waiting{this};
    while (!waiting.empty()) {
        const MenuNode* node = waiting.back();
        waiting.pop_back();
        for (const auto& item : node->items_) {
            if (++count > limit) return count;
            if (!item->items_.empty()) waiting.push_back(item.get());
        }
    }
    return count;
}

std::expected<void, std::string> MenuNode::insert(std::size_t position,
                                                  const std::vector<std::shared_ptr<MenuNode>>& items) {
    if (!holds_items()) return std::unexpected(fmt::format("kind `{}` holds no items", kind()));
    if (position > items_.size())
        return std::unexpected(fmt::format("position {} is past the end of a menu of {} items", position, items_.size()));
    // Subtracting on the right cannot wrap, as items_ never exceeds max_children, whereas the sum
    // of the sizes is never needed.
    if (items.size() > max_children - items_.size())
        return std::unexpected(fmt::format("a menu holds at most {} items", max_children));
    const std::size_t above = levels_above();
    for (const auto& item : items) {
        if (item->kind_ == MenuKind::menu)
            return std::unexpected(std::string("a menu cannot be an item of another menu: make it a submenu"));
        // contains is also true for the node itself, so this covers putting a menu straight into
        // itself.
        if (item->contains(*this)) return std::unexpected(std::string("a menu cannot contain itself"));
        // A new item sits at level above + 1. With 6 levels above, an item with one level below it
        // reaches 8 and fits; with two it reaches 9 and is refused.
        if (above + 1 + item->levels_below() > max_depth)
            return std::unexpected(fmt::format("menus nest at most {} deep", max_depth));
    }
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
    for (std::size_t i = position; i < position + items.size(); ++i) items_[i]->parents_.push_back(this);
    // Counted after linking, because the new items show once for every place this menu has. Each
    // topmost menu is checked, as the edit grows them all.
    for (const MenuNode* top : tops()) {
        if (top->entries() <= max_entries) continue;
        // Undoes the edit. The parent links go first, since unlink finds the item through its
        // position in items_.
        for (std::size_t i = position; i < position + items.size(); ++i) unlink(i);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position),
                     items_.begin() + static_cast<std::ptrdiff_t>(position + items.size()));
        return std::unexpected(fmt::format(
            "a menu shows at most {} entries, an item counted once for every place it sits", max_entries));
    }
    return {};
}

std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
    if (position >= items_.size()) return nullptr;
    // Must come before the move below, which leaves a null pointer in the slot that unlink reads.
    unlink(position);
    auto item = std::move(items_[position]);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    return item;
}

bool MenuNode::remove(const MenuNode& item) {
    // Compares addresses, not ids, since two nodes may carry the same id.
    auto found = std::ranges::find_if(items_, [&](const auto& held) { return held.get() == &item; });
    if (found == items_.end()) return false;
    // The item may hold the last reference to itself: it goes once the list is consistent.
    remove_at(static_cast<std::size_t>(found - items_.begin()));
    return true;
}

// An item is tested before what it holds, and its whole submenu before the next item. This node's
// own id is not tested.
std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
    for (const auto& item : items_) {
        if (item->id_ == id) return item;
        if (auto inner = item->find(id)) return inner;
    }
    return nullptr;
}

}  // namespace quorvanta::services
