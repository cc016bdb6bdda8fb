#include "services/menu_tree.hpp"

namespace quorvanta::services {
namespace {

casement::MenuEntryKind entry_kind(const MenuNode& node) {
    switch (node.menu_kind()) {
        case MenuKind::check: return casement::MenuEntryKind::check;
        case MenuKind::separator: return casement::MenuEntryKind::separator;
        case MenuKind::menu:
        case MenuKind::submenu: return casement::MenuEntryKind::submenu;
        case MenuKind::predefined:
            if (node.state.predefined == PredefinedAction::separator) return casement::MenuEntryKind::separator;
            return casement::MenuEntryKind::item;
        case MenuKind::item:
        case MenuKind::icon: break;
    }
    return casement::MenuEntryKind::item;
}

// The tree rules keep a menu within MenuNode::max_entries; the count here
// only makes sure of it.
void add_entries(const MenuNode& menu, std::vector<casement::MenuEntry>& entries, ShownMenu& shown) {
    for (const auto& node : menu.items()) {
        if (shown.nodes.size() >= MenuNode::max_entries) return;
        shown.nodes.push_back(node);
        casement::MenuEntry entry;
        entry.tag = shown.nodes.size();
        entry.kind = entry_kind(*node);
        if (entry.kind != casement::MenuEntryKind::separator) {
            entry.text = node->state.text;
            entry.enabled = node->state.enabled;
        }
        switch (node->menu_kind()) {
            case MenuKind::check:
                entry.checked = node->state.checked;
                entry.accelerator = node->state.accelerator;
                break;
            case MenuKind::icon:
                entry.icon = node->state.icon;
                entry.accelerator = node->state.accelerator;
                break;
            case MenuKind::item: entry.accelerator = node->state.accelerator; break;
            case MenuKind::predefined:
                if (node->state.predefined) {
                    entry.accelerator = predefined_accelerator(*node->state.predefined);
                    entry.accelerator_shown_only = entry.accelerator && is_editing(*node->state.predefined);
                }
                break;
            case MenuKind::menu:
            case MenuKind::submenu: add_entries(*node, entry.children, shown); break;
            case MenuKind::separator: break;
        }
        entries.push_back(std::move(entry));
    }
}

}  // namespace

std::shared_ptr<MenuNode> ShownMenu::node_of(std::uint64_t tag) const {
    if (tag == 0 || tag > nodes.size()) return nullptr;
    return nodes[tag - 1].lock();
}

ShownMenu shown_menu(const MenuNode& menu) {
    ShownMenu shown;
    add_entries(menu, shown.tree.entries, shown);
    return shown;
}

std::optional<casement::Accelerator> predefined_accelerator(PredefinedAction action) {
    auto ctrl = [](std::string key, bool shift = false) {
        return casement::Accelerator{.ctrl = true, .alt = false, .shift = shift, .super = false, .key = std::move(key)};
    };
    switch (action) {
        case PredefinedAction::copy: return ctrl("C");
        case PredefinedAction::cut: return ctrl("X");
        case PredefinedAction::paste: return ctrl("V");
        case PredefinedAction::select_all: return ctrl("A");
        case PredefinedAction::undo: return ctrl("Z");
        case PredefinedAction::redo: return ctrl("Z", true);
        default: return std::nullopt;
    }
}

}  // namespace quorvanta::services
