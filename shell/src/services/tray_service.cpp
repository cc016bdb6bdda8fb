#include "services/tray_service.hpp"

#include "bridge/args.hpp"
#include "bridge/channel.hpp"
#include "bridge/wire.hpp"
#include "services/event_bus.hpp"
#include "services/image_argument.hpp"
#include "services/menu_node.hpp"
#include "services/menu_places.hpp"
#include "services/menu_tree.hpp"

#include <casement/app.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace quorvanta::services {

namespace args = bridge::args;
using bridge::Json;

// One icon of a page: what it should show, and where its events go.
class TrayIconResource final : public PageResource {
public:
    static constexpr std::string_view resource_kind = "tray icon";
    std::string_view kind() const override { return resource_kind; }

    casement::TrayIconSetup setup;
    bool as_template = false;  // macOS draws template icons in the bar's colour; kept, shown as they are here
    ResourceId rid = 0;
    casement::MessageSender document;
    std::weak_ptr<casement::WebView> view;
    std::unique_ptr<casement::TrayIcon> icon;
    // The page's menu, its tree as shown and the tags' nodes, and the watch
    // that shows it anew when the page changes it.
    std::shared_ptr<MenuNode> menu;
    ShownMenu shown;
    MenuPlaces::Watch menu_watch;

    void show_menu(std::shared_ptr<MenuNode> node, MenuPlaces* places, casement::EventLoop* loop,
                   const std::shared_ptr<TrayIconResource>& self) {
        menu = std::move(node);
        menu_watch = {};
        shown = menu ? shown_menu(*menu) : ShownMenu{};
        setup.menu = menu ? std::optional(shown.tree) : std::nullopt;
        if (!menu || !places) return;
        menu_watch = places->watch(menu, [weak = std::weak_ptr<TrayIconResource>(self), loop] {
            auto resource = weak.lock();
            if (!resource || !resource->menu) return;
            resource->shown = shown_menu(*resource->menu);
            resource->setup.menu = resource->shown.tree;
            if (loop) resource->changed(*loop, resource);
        });
    }

    // The desktop hears the latest setup, at most every update_interval.
    void changed(casement::EventLoop& loop, const std::shared_ptr<TrayIconResource>& self) {
        if (!icon || waiting_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - sent_at_ >= TrayService::update_interval) {
            sent_at_ = now;
            icon->update(setup);
            return;
        }
        waiting_ = true;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(TrayService::update_interval - (now - sent_at_));
        loop.post_after(wait, [weak = std::weak_ptr<TrayIconResource>(self)] {
            auto resource = weak.lock();
            if (!resource) return;
            resource->waiting_ = false;
            resource->sent_at_ = std::chrono::steady_clock::now();
            resource->icon->update(resource->setup);
        });
    }

private:
    std::chrono::steady_clock::time_point sent_at_{};
    bool waiting_ = false;
};

namespace {

constexpr const char* kind_names[] = {"Click", "DoubleClick", "Enter", "Leave"};
constexpr const char* button_names[] = {"Left", "Right", "Middle"};
constexpr const char* state_names[] = {"Up", "Down"};

// What the page's handler gets for one event (README, "tray").
Json event_json(const std::string& id, const casement::TrayEvent& event) {
    Json out{{"id", id}, {"type", kind_names[static_cast<int>(event.kind)]}};
    if (event.kind == casement::TrayEvent::Kind::click || event.kind == casement::TrayEvent::Kind::double_click) {
        out["button"] = button_names[static_cast<int>(event.button)];
        out["buttonState"] = state_names[static_cast<int>(event.state)];
    }
    if (event.position) out["position"] = Json{{"x", event.position->x}, {"y", event.position->y}};
    if (event.rect)
        out["rect"] = Json{{"position", Json{{"x", event.rect->position.x}, {"y", event.rect->position.y}}},
                           {"size", Json{{"width", event.rect->size.width}, {"height", event.rect->size.height}}}};
    return out;
}

// Where the page's handler runs: its callback in the document that made the icon.
struct Handler {
    std::weak_ptr<casement::WebView> view;
    casement::MessageSender document;
    std::uint32_t callback = 0;
    std::shared_ptr<bridge::PendingData> pending;
    std::shared_ptr<std::uint32_t> delivered = std::make_shared<std::uint32_t>(0);

    void deliver(const Json& message) const {
        auto page = view.lock();
        if (!page || !pending || !page->holds(document)) return;
        auto script = bridge::channel_message(callback, (*delivered)++, bridge::ChannelData{bridge::dump_lossy(message)},
                                              *pending, document.origin);
        bridge::evaluate_in_page(page, document, std::move(script), pending);
    }
};

std::string type_failure(std::string_view key, std::string_view command, const Json& value, std::string_view expected) {
    return args::invalid_args(key, command, fmt::format("invalid type: {}, expected {}", args::describe_unexpected(value), expected));
}

// A text of at most `most` bytes, or null (nothing).
std::expected<std::optional<std::string>, std::string> bounded_text(const Json* value, std::string_view key,
                                                                    std::string_view command, std::size_t most) {
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string()) return std::unexpected(type_failure(key, command, *value, args::expected_string));
    const auto& text = value->get_ref<const std::string&>();
    if (text.size() > most)
        return std::unexpected(args::invalid_args(key, command, fmt::format("longer than {} bytes", most)));
    return text;
}

std::expected<std::optional<bool>, std::string> flag(const Json* value, std::string_view key, std::string_view command) {
    if (!value || value->is_null()) return std::optional<bool>{};
    if (!value->is_boolean()) return std::unexpected(type_failure(key, command, *value, "a boolean"));
    return value->get<bool>();
}

// Icon files are written only into a folder the user has: an absolute,
// plain path (no "." or ".."), to a real folder (no symbolic link).
std::expected<std::string, std::string> icon_folder(const Json* value, std::string_view key, std::string_view command) {
    auto text = bounded_text(value, key, command, TrayService::max_path_bytes);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::string();
    const std::filesystem::path path(**text);
    const auto bad = [&](std::string_view why) {
        return std::unexpected(args::invalid_args(key, command, fmt::format("{}: {}", why, **text)));
    };
    if (text->value().find('\0') != std::string::npos || !path.is_absolute()) return bad("not an absolute path");
    for (const auto& part : path)
        if (part == "." || part == "..") return bad("not a plain path (it has . or ..)");
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || status.type() != std::filesystem::file_type::directory) return bad("not a folder");
    return **text;
}

const Json* field(const Json* object, std::string_view key) {
    if (!object || !object->is_object()) return nullptr;
    auto found = object->find(std::string(key));
    return found == object->end() ? nullptr : &*found;
}

}  // namespace

// An Image of the page, encoded bytes, {rgba, width, height} or a path; null: no icon.
std::expected<casement::SharedPixels, std::string> TrayService::icon_argument(const bridge::CommandCall& call,
                                                                           const Json* value, std::string_view command,
                                                                           std::string_view key) {
    if (!value || value->is_null()) return casement::SharedPixels{};
    return image_argument(call, *resources_, *value, command, key);
}

std::expected<std::shared_ptr<MenuNode>, std::string> TrayService::menu_argument(const bridge::CommandCall& call,
                                                                                  const Json* value,
                                                                                  std::string_view command,
                                                                                  std::string_view key) {
    if (!value || value->is_null()) return std::shared_ptr<MenuNode>{};
    if (!value->is_number_unsigned() || value->get<std::uint64_t>() > UINT32_MAX)
        return std::unexpected(type_failure(key, command, *value, "a menu's resource id"));
    const auto rid = static_cast<ResourceId>(value->get<std::uint64_t>());
    auto node = resources_->get<MenuNode>(call, rid);
    if (!node) return std::unexpected(node.error());
    if (!(*node)->holds_items())
        return std::unexpected(fmt::format("resource {} is not a menu or submenu but a menu {}", rid, (*node)->kind()));
    return *node;
}

std::vector<std::shared_ptr<TrayIconResource>> TrayService::live() {
    std::erase_if(icons_, [](const std::weak_ptr<TrayIconResource>& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<TrayIconResource>> now;
    for (const auto& weak : icons_)
        if (auto icon = weak.lock()) now.push_back(std::move(icon));
    return now;
}

std::shared_ptr<TrayIconResource> TrayService::of_caller(const bridge::CommandCall& call, const std::string& id) {
    auto document = calling_document(call);
    if (!document) return nullptr;
    for (auto& icon : live())
        if (icon->setup.id == id && icon->document.document == document->document &&
            icon->view.lock() == call.webview)
            return icon;
    return nullptr;
}

bool TrayService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    if (command == "new") {
        create(call);
    } else if (command == "get_by_id" || command == "remove_by_id") {
        auto id = args::required_string(call, command, "id");
        if (!id) return call.respond.reject(id.error()), true;
        auto icon = of_caller(call, *id);
        if (command == "get_by_id") {
            call.respond.resolve(icon ? Json(icon->rid) : Json(nullptr));
            return true;
        }
        // Off the desktop at once: the resource holds the only reference.
        if (icon) {
            const ResourceId rid = icon->rid;
            icon.reset();
            (void)resources_->close(call, rid);
        }
        call.respond.resolve(nullptr);
    } else if (command == "set_icon" || command == "set_menu" || command == "set_tooltip" || command == "set_title" ||
               command == "set_visible" || command == "set_temp_dir_path" || command == "set_icon_as_template" ||
               command == "set_icon_with_as_template" || command == "set_show_menu_on_left_click") {
        set(command, call);
    } else {
        return false;
    }
    return true;
}

void TrayService::create(bridge::CommandCall& call) {
    constexpr std::string_view command = "new";
    if (call.has_bytes()) return call.respond.reject(args::invalid_args("options", command, "expected a JSON object"));
    const Json* options = field(call.json(), "options");
    if (options && !options->is_null() && !options->is_object())
        return call.respond.reject(type_failure("options", command, *options, "a map"));

    casement::TrayIconSetup setup;
    auto id = bounded_text(field(options, "id"), "options.id", command, max_id_bytes);
    if (!id) return call.respond.reject(id.error());
    if (*id && (*id)->empty()) return call.respond.reject(args::invalid_args("options.id", command, "an empty id"));
    auto tooltip = bounded_text(field(options, "tooltip"), "options.tooltip", command, max_tooltip_bytes);
    if (!tooltip) return call.respond.reject(tooltip.error());
    auto title = bounded_text(field(options, "title"), "options.title", command, max_title_bytes);
    if (!title) return call.respond.reject(title.error());
    auto visible = flag(field(options, "visible"), "options.visible", command);
    if (!visible) return call.respond.reject(visible.error());
    auto on_left = flag(field(options, "showMenuOnLeftClick"), "options.showMenuOnLeftClick", command);
    if (!on_left) return call.respond.reject(on_left.error());
    auto as_template = flag(field(options, "iconAsTemplate"), "options.iconAsTemplate", command);
    if (!as_template) return call.respond.reject(as_template.error());
    auto folder = icon_folder(field(options, "tempDirPath"), "options.tempDirPath", command);
    if (!folder) return call.respond.reject(folder.error());
    auto icon = icon_argument(call, field(options, "icon"), command, "options.icon");
    if (!icon) return call.respond.reject(icon.error());
    auto menu = menu_argument(call, field(options, "menu"), command, "options.menu");
    if (!menu) return call.respond.reject(menu.error());

    Handler handler;
    if (const Json* given = field(call.json(), "handler"); given && !given->is_null()) {
        if (given->is_number_unsigned() && given->get<std::uint64_t>() <= UINT32_MAX)
            handler.callback = static_cast<std::uint32_t>(given->get<std::uint64_t>());
        else if (auto channel = bridge::parse_channel_argument(*given))
            handler.callback = *channel;
        else
            return call.respond.reject(type_failure("handler", command, *given, "a callback id"));
    }

    auto document = calling_document(call);
    if (!document) return call.respond.reject("the page that asked is gone");
    if (!app_) return call.respond.reject("tray icons need the running application");
    auto icons = live();
    const auto mine = std::ranges::count_if(icons, [&](const auto& held) {
        return held->document.document == document->document && held->view.lock() == call.webview;
    });
    if (static_cast<std::size_t>(mine) >= max_icons_per_document)
        return call.respond.reject(
            fmt::format("a page may show at most {} tray icons; remove some first", max_icons_per_document));
    const auto in_use = [&](const std::string& name) {
        return std::ranges::any_of(icons, [&](const auto& held) { return held->setup.id == name; });
    };
    const auto now = std::chrono::steady_clock::now();
    while (!made_.empty() && now - made_.front() >= std::chrono::seconds(1)) made_.pop_front();
    if (made_.size() >= max_made_per_second)
        return call.respond.reject(
            fmt::format("tray icons are made at most {} a second: wait a moment", max_made_per_second));
    if (*id) {
        if (in_use(**id)) return call.respond.reject(fmt::format("a tray icon with the id {} already exists", **id));
        setup.id = **id;
    } else {
        do setup.id = fmt::format("tray-icon-{}", ++generated_);
        while (in_use(setup.id));
    }
    setup.tooltip = tooltip->value_or("");
    setup.title = title->value_or("");
    setup.visible = visible->value_or(true);
    setup.menu_on_left_click = on_left->value_or(true);
    setup.icon_folder = *folder;
    setup.icon = *icon;

    auto resource = std::make_shared<TrayIconResource>();
    resource->setup = setup;
    resource->as_template = as_template->value_or(false);
    resource->document = *document;
    resource->view = call.webview;
    auto rid = resources_->add(call, resource);
    if (!rid) return call.respond.reject(rid.error());
    resource->rid = *rid;
    made_.push_back(now);
    resource->show_menu(*menu, menus_.get(), loop_, resource);

    handler.view = call.webview;
    handler.document = *document;
    handler.pending = call.pending_data;
    casement::TrayCallbacks callbacks;
    if (handler.callback)
        callbacks.on_event = [handler, id = setup.id](const casement::TrayEvent& event) {
            handler.deliver(event_json(id, event));
        };
    callbacks.on_menu_chosen = [weak = std::weak_ptr<TrayIconResource>(resource), menus = menus_](std::uint64_t tag) {
        auto held = weak.lock();
        if (!held || !menus) return;
        if (auto node = held->shown.node_of(tag)) menus->choose(nullptr, *node);
    };
    resource->icon = app_->create_tray_icon(resource->setup, std::move(callbacks));
    icons_.push_back(resource);
    call.respond.resolve(Json::array({*rid, setup.id}));
}

void TrayService::set(std::string_view command, bridge::CommandCall& call) {
    auto rid = args::required_u32(call, command, "rid");
    if (!rid) return call.respond.reject(rid.error());
    auto found = resources_->get<TrayIconResource>(call, *rid);
    if (!found) return call.respond.reject(found.error());
    auto& resource = **found;
    const Json* body = call.json();
    casement::TrayIconSetup setup = resource.setup;
    const auto reject = [&](const std::string& why) { call.respond.reject(why); };

    if (command == "set_icon" || command == "set_icon_with_as_template") {
        auto icon = icon_argument(call, field(body, "icon"), command, "icon");
        if (!icon) return reject(icon.error());
        if (command == "set_icon_with_as_template") {
            auto as_template = flag(field(body, "asTemplate"), "asTemplate", command);
            if (!as_template) return reject(as_template.error());
            if (*as_template) resource.as_template = **as_template;
        }
        setup.icon = *icon;
    } else if (command == "set_menu") {
        auto menu = menu_argument(call, field(body, "menu"), command, "menu");
        if (!menu) return reject(menu.error());
        if (*menu != resource.menu) {
            resource.show_menu(*menu, menus_.get(), loop_, *found);
            if (loop_) resource.changed(*loop_, *found);
        }
        return call.respond.resolve(nullptr);
    } else if (command == "set_tooltip" || command == "set_title") {
        const bool tooltip = command == "set_tooltip";
        const char* key = tooltip ? "tooltip" : "title";
        auto text = bounded_text(field(body, key), key, command, tooltip ? max_tooltip_bytes : max_title_bytes);
        if (!text) return reject(text.error());
        (tooltip ? setup.tooltip : setup.title) = text->value_or("");
    } else if (command == "set_temp_dir_path") {
        auto folder = icon_folder(field(body, "path"), "path", command);
        if (!folder) return reject(folder.error());
        setup.icon_folder = *folder;
    } else {
        const char* key = command == "set_visible"            ? "visible"
                          : command == "set_icon_as_template" ? "asTemplate"
                                                              : "onLeft";
        auto value = flag(field(body, key), key, command);
        if (!value) return reject(value.error());
        if (!*value) return reject(args::invalid_args(key, command, fmt::format("command {} missing required key {}", command, key)));
        if (command == "set_visible")
            setup.visible = **value;
        else if (command == "set_icon_as_template")
            resource.as_template = **value;
        else
            setup.menu_on_left_click = **value;
    }
    if (setup != resource.setup) {
        resource.setup = std::move(setup);
        if (loop_) resource.changed(*loop_, *found);
    }
    call.respond.resolve(nullptr);
}

}  // namespace quorvanta::services
