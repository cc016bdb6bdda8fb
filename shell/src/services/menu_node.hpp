#pragma once
// A page's menus as resources: menus and submenus hold items, and one item
// may sit in several menus (or twice in one). The tree rules hold after
// every edit: no menu contains itself, nesting is at most max_depth deep, a
// menu has at most max_children items and shows at most max_entries
// entries, counting an item once for every place it sits. An edit that
// would break one changes nothing. Main thread only.
#include "bridge/channel.hpp"
#include "services/page_resources.hpp"

#include <casement/menu.hpp>
#include <casement/pixels.hpp>
#include <casement/webview.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::services {

enum class MenuKind { menu, submenu, item, check, icon, separator, predefined };
// "menu", "submenu", "item", "check", "icon", "separator", "predefined".
std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_named(std::string_view name);

// What a predefined item does by itself when chosen.
enum class PredefinedAction {
    copy, cut, paste, select_all, undo, redo,          // on the window's page, as its key chord does
    minimize, maximize, fullscreen, close_window,      // on the window
    quit, about, separator,
};
std::string_view predefined_name(PredefinedAction action);
std::optional<PredefinedAction> predefined_named(std::string_view name);
// Every name, comma-separated, for texts.
std::string predefined_names();
// The editing actions, whose keys the engine handles itself.
bool is_editing(PredefinedAction action);

// Where a choice of an item goes: a callback (or channel) of the document
// that made it, which alone hears it.
struct MenuHandler {
    std::weak_ptr<casement::WebView> view;
    casement::MessageSender document;
    std::uint32_t callback = 0;
    std::shared_ptr<bridge::PendingData> pending;
    std::uint32_t delivered = 0;  // numbers the deliveries, as a channel's messages are

    // Sends the message while the document is still there; nothing otherwise.
    void deliver(const bridge::Json& message);
};

// What an item shows; which fields count depends on its kind.
struct MenuItemState {
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<casement::Accelerator> accelerator;
    casement::SharedPixels icon;
    std::optional<PredefinedAction> predefined;
};

class MenuNode final : public PageResource, public std::enable_shared_from_this<MenuNode> {
public:
    // Within what every desktop shows whole: Linux's menus cut a tree past
    // 8 levels, Windows refuses one past 4,000 entries.
    static constexpr std::size_t max_depth = 8;
    static constexpr std::size_t max_children = 1000;
    static constexpr std::size_t max_entries = 4000;
    static constexpr std::size_t max_text = 1000;  // characters
    static constexpr std::size_t max_id = 256;     // bytes
    static constexpr std::string_view resource_kind = "menu item";

    // `tally` counts the nodes alive that share it (a document's).
    MenuNode(MenuKind kind, std::string id, MenuItemState state = {}, std::shared_ptr<std::size_t> tally = nullptr);
    ~MenuNode() override;
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;

    std::string_view kind() const override { return menu_kind_name(kind_); }
    // Fixed for its life, as the resource table counts it.
    std::size_t bytes() const override;

    MenuKind menu_kind() const { return kind_; }
    const std::string& id() const { return id_; }
    bool holds_items() const { return kind_ == MenuKind::menu || kind_ == MenuKind::submenu; }

    MenuItemState state;
    std::optional<MenuHandler> handler;
    // Its id in its document's resource table, once it is there.
    std::optional<ResourceId> rid;

    const std::vector<std::shared_ptr<MenuNode>>& items() const { return items_; }
    // Puts the items at `position` (at most the number of items), in order,
    // or changes nothing and says which rule they would break.
    std::expected<void, std::string> insert(std::size_t position, const std::vector<std::shared_ptr<MenuNode>>& items);
    // The item taken out; null when there is none at the position.
    std::shared_ptr<MenuNode> remove_at(std::size_t position);
    // Takes out the first place the item sits here; false when it sits nowhere here.
    bool remove(const MenuNode& item);
    // The first item with that id, depth first, submenus searched; null when none.
    std::shared_ptr<MenuNode> find(std::string_view id) const;
    // Whether the node is this one or sits in it, however deep.
    bool contains(const MenuNode& node) const;
    // The entries a tree of this menu shows, counted up to `limit` (then limit + 1).
    std::size_t entries(std::size_t limit = max_entries) const;

private:
    // Levels of menus above this node, through its deepest place.
    std::size_t levels_above() const;
    // Levels of items below this node, through its deepest item.
    std::size_t levels_below() const;
    // The menus that hold this node, directly or not, and are held by none;
    // itself when none holds it.
    std::vector<const MenuNode*> tops() const;
    void unlink(std::size_t position);

    MenuKind kind_;
    std::string id_;
    std::vector<std::shared_ptr<MenuNode>> items_;
    // Every menu this sits in, once per place: each removes itself when it
    // lets go of this, so none of these dangles.
    std::vector<MenuNode*> parents_;
    std::shared_ptr<std::size_t> tally_;
};

// Characters in UTF-8 text.
std::size_t text_length(std::string_view text);
// Why the text cannot be an item's, if it cannot.
std::expected<void, std::string> check_item_text(std::string_view text);

}  // namespace quorvanta::services
