#pragma once
// A page's menu as the desktop shows it: the casement::MenuTree of a menu's
// (or submenu's) items, and which node each entry's tag stands for, so a
// choice the backend reports by tag finds its item. Built anew whenever the
// menu changes; an item that sits in several places gets a tag for each.
#include "services/menu_node.hpp"

#include <casement/menu.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace quorvanta::services {

struct ShownMenu {
    casement::MenuTree tree;
    // The node of each tag: tags count from 1 in the order the entries are written.
    std::vector<std::weak_ptr<MenuNode>> nodes;

    // Null for a tag it never gave, or a node gone since.
    std::shared_ptr<MenuNode> node_of(std::uint64_t tag) const;
};

// The tree of the menu's items. Predefined editing items show their
// usual chord, which the engine handles itself (accelerator_shown_only).
ShownMenu shown_menu(const MenuNode& menu);

// The chord a predefined item shows, if any.
std::optional<casement::Accelerator> predefined_accelerator(PredefinedAction action);

}  // namespace quorvanta::services
