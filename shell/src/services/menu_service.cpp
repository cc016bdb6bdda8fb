/*
 * Answers a page's menu commands and carries out what is chosen in a menu. A command is looked up
 * in one table; its handler finds nodes by rid among the page's resources, reads options into new
 * nodes, registers those, and only then changes a menu. Each change is passed to the places, which
 * show it again wherever it is visible. Choices come back through choose, from the places or from
 * a popup, and end in a built-in action or a message to the page that made the item. Handlers
 * answer the call themselves, a popup only once it has closed.
 */
#include "services/menu_service.hpp"

#include "bridge/args.hpp"
#include "context/shell_context.hpp"
#include "services/event_bus.hpp"
#include "services/menu_accelerator.hpp"
#include "services/menu_icon.hpp"

#include <casement/app.hpp>

#include <fmt/format.h>

#include <algorithm>

namespace quorvanta::services {

namespace args = bridge::args;
using bridge::Json;

namespace {

// Gives null when the body is no object or lacks the key. A key sent as JSON null still gives a
// pointer, to a null value, and callers rely on the difference: for an accelerator or icon, null
// clears it and a missing key is an error.
const Json* argument(const bridge::CommandCall& call, std::string_view key) {
    const Json* body = call.json();
    if (!body || !body->is_object()) return nullptr;
    auto found = body->find(std::string(key));
    return found == body->end() ? nullptr : &*found;
}

std::string missing(std::string_view command, std::string_view key) {
    return args::invalid_args(key, command, fmt::format("command {} missing required key {}", command, key));
}

// A JSON null counts as a wrong type here, not as a missing key, and numbers are not taken for
// booleans: 1 is refused.
std::expected<bool, std::string> required_bool(const bridge::CommandCall& call, std::string_view command,
                                               std::string_view key) {
    const Json* value = argument(call, key);
    if (!value) return std::unexpected(missing(command, key));
    if (!value->is_boolean())
        return std::unexpected(args::invalid_args(
            key, command, fmt::format("invalid type: {}, expected a boolean", args::describe_unexpected(*value))));
    return value->get<bool>();
}

// {x, y}, whole physical pixels of the client area; none when absent.
std::expected<std::optional<casement::Point>, std::string> point_argument(const bridge::CommandCall& call,
                                                                         std::string_view command) {
    const Json* value = argument(call, "at");
    if (!value || value->is_null()) return std::nullopt;
    // No value here means absent, not a whole number, or outside 32 bits; the caller refuses all
    // of these alike. 3.0 is refused because it is stored as a floating-point number.
    auto coordinate = [&](const char* axis) -> std::optional<std::int32_t> {
        if (!value->is_object() || !value->contains(axis)) return std::nullopt;
        const Json& v = (*value)[axis];
        // Unsigned values are compared before any signed conversion: 18446744073709551615 read as
        // a signed 64-bit number would become -1 and pass the range check below.
        if (v.is_number_unsigned()) {
            if (v.get<std::uint64_t>() > std::uint64_t(INT32_MAX)) return std::nullopt;
        } else if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(v.get<std::int64_t>());
    };
    auto x = coordinate("x");
    auto y = coordinate("y");
    if (!x || !y)
        return std::unexpected(args::invalid_args("at", command, "a position is {x, y} in whole physical pixels"));
    return casement::Point{*x, *y};
}

// Defined by exclusion, so predefined items and submenus count as having a text, and a kind added
// later would too.
bool has_text(MenuKind kind) {
    return kind != MenuKind::menu && kind != MenuKind::separator;
}

// Leaves the view out of it; set_as_menu compares that separately.
bool same_document(const casement::MessageSender& a, const casement::MessageSender& b) {
    return a.origin == b.origin && a.document == b.document;
}

}  // namespace

MenuService::MenuService(std::shared_ptr<PageResources> resources, std::shared_ptr<MenuPlaces> places,
                         std::shared_ptr<EventBus> events)
    : resources_(std::move(resources)), places_(std::move(places)), events_(std::move(events)) {}

void MenuService::setup(const bridge::ServiceHost& host) {
    app_ = host.app;
    if (host.context) {
        product_name_ = host.context->product.name;
        product_version_ = host.context->product.version.to_string();
    }
    // The places are shared and can outlive this service, so the chooser holds only a weak mark of
    // it and does nothing once the service is gone.
    places_->set_up(host.app, &host.loop, [this, alive = std::weak_ptr<int>(alive_)](casement::WebView* window, MenuNode& node) {
        if (alive.lock()) choose(window, node);
    });
}

// Commands that share a handler are told apart inside it by the command name, so a name added here
// may also need a branch there. The transparent std::less<> lets a string_view be looked up
// without building a string.
const std::map<std::string, MenuService::Handler, std::less<>>& MenuService::handlers() {
    static const std::map<std::string, Handler, std::less<>> table{
        {"new", &MenuService::create},
        {"create_default", &MenuService::create_default},
        {"append", &MenuService::add_items},
        {"prepend", &MenuService::add_items},
        {"insert", &MenuService::add_items},
        {"remove", &MenuService::remove},
        {"remove_at", &MenuService::remove_at},
        {"items", &MenuService::items},
        {"get", &MenuService::get},
        {"text", &MenuService::property},
        {"set_text", &MenuService::property},
        {"is_enabled", &MenuService::property},
        {"set_enabled", &MenuService::property},
        {"is_checked", &MenuService::property},
        {"set_checked", &MenuService::property},
        {"set_accelerator", &MenuService::property},
        {"set_icon", &MenuService::property},
        {"popup", &MenuService::popup},
        {"set_as_window_menu", &MenuService::set_as_menu},
        {"set_as_app_menu", &MenuService::set_as_menu},
        {"set_as_windows_menu_for_nsapp", &MenuService::macos_only},
        {"set_as_help_menu_for_nsapp", &MenuService::macos_only},
    };
    return table;
}

// False means the command was not taken and nothing was answered. True says only that a handler
// ran: it may have rejected the call, or, for a popup, still owe the answer.
bool MenuService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    auto found = handlers().find(command);
    if (found == handlers().end()) return false;
    // Not set up with an application: nothing to show menus on.
    if (!app_ && (command == "popup" || command == "set_as_window_menu" || command == "set_as_app_menu")) return false;
    (this->*found->second)(command, call);
    return true;
}

// For a product named Demo, quit gives "Quit Demo". A separator has no text and falls out of the
// switch to the empty string.
std::string MenuService::default_text(PredefinedAction action) const {
    switch (action) {
        case PredefinedAction::copy: return "Copy";
        case PredefinedAction::cut: return "Cut";
        case PredefinedAction::paste: return "Paste";
        case PredefinedAction::select_all: return "Select All";
        case PredefinedAction::undo: return "Undo";
        case PredefinedAction::redo: return "Redo";
        case PredefinedAction::minimize: return "Minimize";
        case PredefinedAction::maximize: return "Maximize";
        case PredefinedAction::fullscreen: return "Toggle Full Screen";
        case PredefinedAction::close_window: return "Close Window";
        case PredefinedAction::quit: return "Quit " + product_name_;
        case PredefinedAction::about: return "About " + product_name_;
        case PredefinedAction::separator: break;
    }
    return {};
}

// One count for each view and document, so a page's calls add to the same number. The list holds
// counts weakly: a count lasts as long as something else holds it, and expired ones are cleared
// here before the search. Gives null when the calling document is gone.
std::shared_ptr<std::size_t> MenuService::tally_of(const bridge::CommandCall& call) {
    auto document = calling_document(call);
    if (!document) return nullptr;
    std::erase_if(tallies_, [](const Tally& tally) { return tally.count.expired(); });
    for (const auto& tally : tallies_)
        if (tally.view == call.webview.get() && tally.document == document->document) return tally.count.lock();
    auto count = std::make_shared<std::size_t>(0);
    tallies_.push_back({call.webview.get(), document->document, count});
    return count;
}

// The closures for rids, icons and handlers refer to the call itself, so a reading must be used up
// while the call is being handled and never stored.
MenuReading MenuService::reading_for(const bridge::CommandCall& call, std::string_view command) {
    MenuReading reading;
    reading.existing = [this, &call](ResourceId rid) { return resources_->get<MenuNode>(call, rid); };
    reading.icon = [this, &call, command](const Json& value) { return menu_icon(call, *resources_, value, command); };
    reading.handler = [&call](const Json& value) -> std::expected<MenuHandler, std::string> {
        std::uint32_t callback = 0;
        // Whole numbers from 0 to 4294967295 are callback ids. A larger, negative or fractional
        // number is no string either, so it ends in the refusal below.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX) {
            callback = static_cast<std::uint32_t>(value.get<std::uint64_t>());
        } else if (value.is_string()) {
            auto channel = bridge::parse_channel_argument(value);
            if (!channel) return std::unexpected(channel.error());
            callback = *channel;
        } else {
            return std::unexpected(
                fmt::format("a handler is a callback id or a channel, not {}", args::describe_unexpected(value)));
        }
        // The document is noted while the item is being read, so a later choice is delivered to
        // the page that made the item, whichever window shows the menu.
        auto document = calling_document(call);
        if (!document) return std::unexpected(std::string("the page that asked is gone"));
        return MenuHandler{call.webview, std::move(*document), callback, call.pending_data, 0};
    };
    // The counter is shared by all documents and never goes back, so an id taken by a refused
    // reading is not given out again.
    reading.new_id = [this] { return fmt::format("menu-item-{}", ++ids_made_); };
    reading.default_text = [this](PredefinedAction action) { return default_text(action); };
    reading.tally = tally_of(call);
    reading.max_nodes = max_nodes_per_document;
    return reading;
}

// All or nothing. If the third of three nodes cannot be added, the first two are closed again and
// lose their rids; the third never got one, so let_go passes over it. After success each node in
// the list has a rid, which create and create_default read without checking.
std::expected<void, std::string> MenuService::keep(const bridge::CommandCall& call,
                                                   const std::vector<std::shared_ptr<MenuNode>>& made) {
    for (const auto& node : made) {
        auto rid = resources_->add(call, node);
        if (!rid) {
            let_go(call, made);
            return std::unexpected(rid.error());
        }
        node->rid = *rid;
    }
    return {};
}

void MenuService::let_go(const bridge::CommandCall& call, const std::vector<std::shared_ptr<MenuNode>>& made) {
    // Taking the rid out of the node as it is closed makes a second call harmless. A failed close
    // is ignored, as the caller is already reporting another error.
    for (const auto& node : made)
        if (auto rid = std::exchange(node->rid, std::nullopt)) (void)resources_->close(call, *rid);
}

// Gives the page [rid, id, kind] for a node. A remembered rid counts only if it still leads this
// caller to this very node; otherwise the node is registered anew and the new rid replaces the
// old, so even a command that only reads can add a resource. The node must be owned by a
// shared_ptr, or shared_from_this throws.
std::expected<Json, std::string> MenuService::handle_of(const bridge::CommandCall& call, MenuNode& node) {
    if (node.rid) {
        auto held = resources_->get<MenuNode>(call, *node.rid);
        if (held && held->get() == &node) return Json::array({*node.rid, node.id(), node.kind()});
    }
    // Closed by the page but still in a menu: it gets a place again.
    auto rid = resources_->add(call, node.shared_from_this());
    if (!rid) return std::unexpected(rid.error());
    node.rid = *rid;
    return Json::array({*rid, node.id(), node.kind()});
}

std::expected<std::shared_ptr<MenuNode>, std::string> MenuService::node_argument(const bridge::CommandCall& call,
                                                                                std::string_view command,
                                                                                std::string_view key) {
    auto rid = args::required_u32(call, command, key);
    if (!rid) return std::unexpected(rid.error());
    return resources_->get<MenuNode>(call, *rid);
}

// Without a label the calling window is meant. A null result means the call has already been
// rejected, so callers just return and must not answer again. It uses app_ unchecked, which holds
// because handle turns away the commands that come here when there is no app.
std::shared_ptr<casement::WebView> MenuService::window_argument(bridge::CommandCall& call, std::string_view command) {
    auto label = args::optional_string(call, command, "window");
    if (!label) {
        call.respond.reject(label.error());
        return nullptr;
    }
    const std::string& wanted = label->value_or(call.window_label);
    for (const auto& view : app_->windows())
        if (view->window_label() == wanted) return view;
    call.respond.reject(fmt::format("window not found: {}", wanted));
    return nullptr;
}

void MenuService::create(std::string_view command, bridge::CommandCall& call) {
    auto kind = args::required_string(call, command, "kind");
    if (!kind) return call.respond.reject(kind.error());
    const Json* options = argument(call, "options");
    // Left-out options are read as JSON null. The nodes are registered before the answer, because
    // the answer needs the rid that keep gives the new node.
    auto read = read_menu(Json(*kind), options ? *options : Json(), reading_for(call, command));
    if (!read) return call.respond.reject(read.error());
    if (auto kept = keep(call, read->made); !kept) return call.respond.reject(kept.error());
    call.respond.resolve(Json::array({*read->node->rid, read->node->id()}));
}

// Describes the menu as the same JSON a page would send and reads it the same way, so the default
// menu passes the same checks as any other. That makes 18 entries: the menu, three submenus, and 3
// + 7 + 4 items in them. Only the menu's own rid and id are answered; the page reaches the rest
// through items or get.
void MenuService::create_default(std::string_view command, bridge::CommandCall& call) {
    auto predefined = [](const char* name) { return Json{{"kind", "predefined"}, {"predefined", name}}; };
    auto submenu = [](std::string text, Json items) {
        return Json{{"kind", "submenu"}, {"text", std::move(text)}, {"items", std::move(items)}};
    };
    const Json options{{"items", Json::array({
        submenu(product_name_, {predefined("about"), predefined("separator"), predefined("quit")}),
        submenu("Edit", {predefined("undo"), predefined("redo"), predefined("separator"), predefined("cut"),
                         predefined("copy"), predefined("paste"), predefined("select_all")}),
        submenu("Window", {predefined("minimize"), predefined("maximize"), predefined("separator"),
                           predefined("close_window")}),
    })}};
    auto read = read_menu(Json("menu"), options, reading_for(call, command));
    if (!read) return call.respond.reject(read.error());
    if (auto kept = keep(call, read->made); !kept) return call.respond.reject(kept.error());
    call.respond.resolve(Json::array({*read->node->rid, read->node->id()}));
}

void MenuService::add_items(std::string_view command, bridge::CommandCall& call) {
    auto menu = node_argument(call, command, "rid");
    if (!menu) return call.respond.reject(menu.error());
    const Json* items = argument(call, "items");
    if (!items) return call.respond.reject(missing(command, "items"));
    // Append starts behind the last item and prepend at 0; insert replaces the 0 with the position
    // it was given. With three items, append means position 3.
    std::size_t position = command == "append" ? (*menu)->items().size() : 0;
    if (command == "insert") {
        auto at = args::required_u32(call, command, "position");
        if (!at) return call.respond.reject(at.error());
        position = *at;
    }
    std::vector<std::shared_ptr<MenuNode>> made;
    auto nodes = read_items(*items, reading_for(call, command), made);
    if (!nodes) return call.respond.reject(nodes.error());
    // Registered before they go into the menu, so a failure here leaves the menu as it was.
    if (auto kept = keep(call, made); !kept) return call.respond.reject(kept.error());
    if (auto inserted = (*menu)->insert(position, *nodes); !inserted) {
        // Only nodes made by this call are let go. Existing items that were passed by rid keep
        // their handles.
        let_go(call, made);
        return call.respond.reject(inserted.error());
    }
    places_->changed(**menu);
    call.respond.resolve(nullptr);
}

// Takes the item out of the menu but leaves its resource open, so the page can still use its rid,
// for example to add it to another menu.
void MenuService::remove(std::string_view command, bridge::CommandCall& call) {
    auto menu = node_argument(call, command, "rid");
    if (!menu) return call.respond.reject(menu.error());
    auto item = node_argument(call, command, "item");
    if (!item) return call.respond.reject(item.error());
    if (!(*menu)->holds_items()) return call.respond.reject(fmt::format("kind `{}` holds no items", (*menu)->kind()));
    if (!(*menu)->remove(**item))
        return call.respond.reject(fmt::format("menu item {} is not in menu {}", *(*item)->rid, *(*menu)->rid));
    places_->changed(**menu);
    call.respond.resolve(nullptr);
}

void MenuService::remove_at(std::string_view command, bridge::CommandCall& call) {
    auto menu = node_argument(call, command, "rid");
    if (!menu) return call.respond.reject(menu.error());
    auto position = args::required_u32(call, command, "position");
    if (!position) return call.respond.reject(position.error());
    if (!(*menu)->holds_items()) return call.respond.reject(fmt::format("kind `{}` holds no items", (*menu)->kind()));
    // A position past the end is answered with null, not an error: with two items, positions 0 and
    // 1 remove something and 2 does not.
    if (*position >= (*menu)->items().size()) return call.respond.resolve(nullptr);
    // Its handle first: once out of the menu, a closed item would be gone.
    auto handle = handle_of(call, *(*menu)->items()[*position]);
    if (!handle) return call.respond.reject(handle.error());
    (*menu)->remove_at(*position);
    places_->changed(**menu);
    call.respond.resolve(*handle);
}

// Lists the items in menu order. One whose handle the page has closed gets a new rid from
// handle_of, so the rids can differ from those of an earlier listing.
void MenuService::items(std::string_view command, bridge::CommandCall& call) {
    auto menu = node_argument(call, command, "rid");
    if (!menu) return call.respond.reject(menu.error());
    if (!(*menu)->holds_items()) return call.respond.reject(fmt::format("kind `{}` holds no items", (*menu)->kind()));
    Json all = Json::array();
    for (const auto& item : (*menu)->items()) {
        auto handle = handle_of(call, *item);
        if (!handle) return call.respond.reject(handle.error());
        all.push_back(std::move(*handle));
    }
    call.respond.resolve(all);
}

void MenuService::get(std::string_view command, bridge::CommandCall& call) {
    auto menu = node_argument(call, command, "rid");
    if (!menu) return call.respond.reject(menu.error());
    auto id = args::required_string(call, command, "id");
    if (!id) return call.respond.reject(id.error());
    if (!(*menu)->holds_items()) return call.respond.reject(fmt::format("kind `{}` holds no items", (*menu)->kind()));
    auto found = (*menu)->find(*id);
    // No match is an ordinary answer, null, unlike a rid that leads to no node, which is rejected.
    if (!found) return call.respond.resolve(nullptr);
    auto handle = handle_of(call, *found);
    if (!handle) return call.respond.reject(handle.error());
    call.respond.resolve(*handle);
}

// Serves all the readers and setters of a single node. The kind is checked first, then readers
// answer and return at once. Setters check the new value in full before they assign it, so a
// refused call leaves the node as it was, and only a setter that succeeded reaches the change
// notice at the end.
void MenuService::property(std::string_view command, bridge::CommandCall& call) {
    auto found = node_argument(call, command, "rid");
    if (!found) return call.respond.reject(found.error());
    MenuNode& node = **found;
    const MenuKind kind = node.menu_kind();
    // Three groups have their own rule and everything else needs a text. So set_checked on an icon
    // item, set_accelerator on a submenu and set_text on a separator are all refused.
    const bool applies = command == "is_checked" || command == "set_checked" ? kind == MenuKind::check
                         : command == "set_accelerator" ? kind == MenuKind::item || kind == MenuKind::check || kind == MenuKind::icon
                         : command == "set_icon"        ? kind == MenuKind::icon
                                                        : has_text(kind);
    if (!applies) return call.respond.reject(fmt::format("{} does not apply to kind `{}`", command, node.kind()));

    if (command == "text") return call.respond.resolve(node.state.text);
    if (command == "is_enabled") return call.respond.resolve(node.state.enabled);
    if (command == "is_checked") return call.respond.resolve(node.state.checked);
    if (command == "set_text") {
        auto text = args::required_string(call, command, "text");
        if (!text) return call.respond.reject(text.error());
        if (auto fits = check_item_text(*text); !fits) return call.respond.reject(fits.error());
        node.state.text = std::move(*text);
    } else if (command == "set_enabled" || command == "set_checked") {
        const bool enabled = command == "set_enabled";
        auto value = required_bool(call, command, enabled ? "enabled" : "checked");
        if (!value) return call.respond.reject(value.error());
        (enabled ? node.state.enabled : node.state.checked) = *value;
    } else if (command == "set_accelerator") {
        const Json* value = argument(call, "accelerator");
        if (!value) return call.respond.reject(missing(command, "accelerator"));
        if (value->is_null()) {
            node.state.accelerator.reset();
        } else {
            if (!value->is_string())
                return call.respond.reject(args::invalid_args(
                    "accelerator", command,
                    fmt::format("invalid type: {}, expected a string or null", args::describe_unexpected(*value))));
            auto chord = parse_accelerator(value->get_ref<const std::string&>());
            if (!chord) return call.respond.reject(chord.error());
            node.state.accelerator = std::move(*chord);
        }
    } else {
        // Only set_icon is left by now. A setter added to the table needs its own branch above, or
        // it would be read as an icon.
        const Json* value = argument(call, "icon");
        if (!value) return call.respond.reject(missing(command, "icon"));
        if (value->is_null()) {
            node.state.icon.reset();
        } else {
            auto icon = menu_icon(call, *resources_, *value, command);
            if (!icon) return call.respond.reject(icon.error());
            node.state.icon = std::move(*icon);
        }
    }
    places_->changed(node);
    call.respond.resolve(nullptr);
}

void MenuService::popup(std::string_view command, bridge::CommandCall& call) {
    auto menu = node_argument(call, command, "rid");
    if (!menu) return call.respond.reject(menu.error());
    if (!(*menu)->holds_items())
        return call.respond.reject(fmt::format("only a menu or a submenu pops up, not kind `{}`", (*menu)->kind()));
    auto at = point_argument(call, command);
    if (!at) return call.respond.reject(at.error());
    auto view = window_argument(call, command);
    if (!view) return;
    // One popup for each window at a time, while other windows can have theirs open. The entry
    // goes when the popup reports back.
    if (popups_open_.contains(view.get()))
        return call.respond.reject(fmt::format("a menu is already open over window {}", view->window_label()));
    // Marked before the popup is asked for: if the callback ran before popup_menu returned, a mark
    // set afterwards would stay and refuse every later popup.
    popups_open_.insert(view.get());
    auto shown = std::make_shared<ShownMenu>(shown_menu(**menu));
    // The tree is copied out and given away, while the ShownMenu stays with the callback, which
    // needs it to turn the tag back into a node.
    auto tree = shown->tree;
    // The callback runs after this call has been handled, so it keeps its own copy of the
    // responder. With the service gone the choice is dropped, but the page still gets its answer.
    app_->popup_menu(*view, std::move(tree), *at,
                     [this, alive = std::weak_ptr<int>(alive_), shown, window = std::weak_ptr<casement::WebView>(view),
                      key = view.get(), respond = call.respond](std::optional<std::uint64_t> chosen) {
                         if (alive.lock()) {
                             popups_open_.erase(key);
                             auto node = chosen ? shown->node_of(*chosen) : nullptr;
                             // The locked pointer lives until choose returns, which keeps the view
                             // alive that long. If the window has closed, choose gets null and
                             // window actions do nothing.
                             if (node) choose(window.lock().get(), *node);
                         }
                         respond.resolve(nullptr);
                     });
}

void MenuService::set_as_menu(std::string_view command, bridge::CommandCall& call) {
    auto menu = node_argument(call, command, "rid");
    if (!menu) return call.respond.reject(menu.error());
    if (!(*menu)->holds_items())
        return call.respond.reject(fmt::format("only a menu or a submenu is a window's menu, not kind `{}`", (*menu)->kind()));
    auto document = calling_document(call);
    if (!document) return call.respond.reject("the page that asked is gone");
    // The menu belongs to the calling document even when it is shown in another window, so it goes
    // with that document. The document is copied because it is compared again below, after placed
    // has been moved away.
    MenuPlaces::Placed placed{*menu, call.webview.get(), *document};
    std::optional<MenuPlaces::Placed> previous;
    if (command == "set_as_window_menu") {
        auto view = window_argument(call, command);
        if (!view) return;
        previous = places_->set_window_menu(*view, std::move(placed));
    } else {
        previous = places_->set_app_menu(std::move(placed));
    }
    // Another document's menu is none of this one's business.
    if (!previous || previous->view != call.webview.get() || !same_document(previous->document, *document))
        return call.respond.resolve(nullptr);
    // The page may have closed the old menu's handle while it was showing, so it can come back
    // under a new rid.
    auto handle = handle_of(call, *previous->menu);
    if (!handle) return call.respond.reject(handle.error());
    call.respond.resolve(*handle);
}

// Reads no arguments, so even a wrong rid is answered with null.
void MenuService::macos_only(std::string_view, bridge::CommandCall& call) {
    // The application menu's Window and Help menus are macOS's alone.
    call.respond.resolve(nullptr);
}

// Carries out a choice from a window's menu, a popup or a watcher's menu. Predefined items end in
// perform and their handler is not called. A check item is switched before its handler is told, so
// a page that then asks is_checked gets the new value; the message itself carries only the id.
void MenuService::choose(casement::WebView* window, MenuNode& node) {
    if (!node.state.enabled) return;  // disabled since the menu was shown
    if (node.menu_kind() == MenuKind::predefined) {
        if (node.state.predefined) perform(window, *node.state.predefined);
        return;
    }
    if (node.menu_kind() == MenuKind::check) {
        node.state.checked = !node.state.checked;
        places_->changed(node);
    }
    if (node.handler) node.handler->deliver(Json{{"id", node.id()}});
}

void MenuService::perform(casement::WebView* window, PredefinedAction action) {
    using casement::EditCommand;
    // The window is null when the choice was made outside any, or when the window has closed
    // since. Edit and window actions then do nothing; quit and about need no window.
    auto edit = [window](EditCommand command) {
        if (window) window->edit(command);
    };
    switch (action) {
        case PredefinedAction::copy: return edit(EditCommand::copy);
        case PredefinedAction::cut: return edit(EditCommand::cut);
        case PredefinedAction::paste: return edit(EditCommand::paste);
        case PredefinedAction::select_all: return edit(EditCommand::select_all);
        case PredefinedAction::undo: return edit(EditCommand::undo);
        case PredefinedAction::redo: return edit(EditCommand::redo);
        case PredefinedAction::minimize:
            if (window) window->minimize();
            return;
        case PredefinedAction::maximize:
            if (window) window->toggle_maximize();
            return;
        case PredefinedAction::fullscreen:
            if (window) window->toggle_fullscreen();
            return;
        case PredefinedAction::close_window:
            if (window) window->request_close();
            return;
        case PredefinedAction::quit:
            if (app_) app_->quit();
            return;
        // Shows nothing itself: it only emits the event with name and version, and a failure to
        // emit is ignored.
        case PredefinedAction::about:
            (void)events_->emit("app:about", Json{{"name", product_name_}, {"version", product_version_}});
            return;
        case PredefinedAction::separator: return;
    }
}

}  // namespace quorvanta::services
