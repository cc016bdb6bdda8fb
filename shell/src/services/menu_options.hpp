#pragma once
// Reading a page's menu options into nodes: `new`'s {kind, options} and the
// items of a menu, each an existing item's rid or an object of options with
// its `kind`, which becomes a node too. Options that do not apply to the
// kind are refused, as is a bad value; nothing is kept of a refused reading.
#include "bridge/command_call.hpp"
#include "services/menu_node.hpp"

#include <casement/pixels.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::services {

// What reading needs of the call it serves.
struct MenuReading {
    std::function<std::expected<std::shared_ptr<MenuNode>, std::string>(ResourceId)> existing;
    // An image value (null is none).
    std::function<std::expected<casement::SharedPixels, std::string>(const bridge::Json&)> icon;
    // A callback id or a channel of the calling document.
    std::function<std::expected<MenuHandler, std::string>(const bridge::Json&)> handler;
    std::function<std::string()> new_id;
    std::function<std::string(PredefinedAction)> default_text;
    // Counts the calling document's nodes, up to max_nodes.
    std::shared_ptr<std::size_t> tally;
    std::size_t max_nodes = 10'000;
};

struct ReadMenu {
    std::shared_ptr<MenuNode> node;
    // Every node the reading made, the first one first: each becomes a resource.
    std::vector<std::shared_ptr<MenuNode>> made;
};

std::expected<ReadMenu, std::string> read_menu(const bridge::Json& kind, const bridge::Json& options,
                                               const MenuReading& reading);

// One item or an array of them; the nodes made for option objects join `made`.
std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string> read_items(
    const bridge::Json& items, const MenuReading& reading, std::vector<std::shared_ptr<MenuNode>>& made);

}  // namespace quorvanta::services
