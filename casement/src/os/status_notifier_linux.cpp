/*
 * Exports one tray icon over sd-bus and keeps it registered with whichever watcher owns the
 * watcher's name. open() connects, and start() puts the object on the bus and sends asynchronous
 * requests; their answers meet in try_register(), which goes ahead once the item owns its name and
 * a watcher is known. The property getter reads setup_, so update() stores the new setup before it
 * signals what differs. Activations and watcher reports leave through later(), which runs them on
 * a later turn of the loop and drops them if the item is gone by then.
 */
#include "os/status_notifier_linux.hpp"

#include "os/icon_file_linux.hpp"
#include "tray_pixels.hpp"

#include <asio/post.hpp>

#include <cstring>
#include <utility>

namespace casement::os {

namespace {

constexpr const char* dbus_name = "org.freedesktop.DBus";
constexpr const char* dbus_path = "/org/freedesktop/DBus";

std::string status_of(const TrayIconSetup& setup) { return setup.visible ? "Active" : "Passive"; }

// Equal pointers settle it cheaply, two nulls included; otherwise both must be set and their
// pixels equal, so an image against null counts as a change.
bool same_image(const SharedPixels& a, const SharedPixels& b) { return a == b || (a && b && *a == *b); }

}  // namespace

// PropertiesChanged may name only properties flagged EMITS_CHANGE, here ItemIsMenu and Menu; for
// Title, Status, the icon and the tooltip, panels listen to the New signals instead. A new
// property needs a branch in get_property() too, or it falls to the empty string at its end.
const sd_bus_vtable StatusNotifierItem::vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", &StatusNotifierItem::get_property, 0, 0),
    SD_BUS_PROPERTY("Status", "s", &StatusNotifierItem::get_property, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", &StatusNotifierItem::get_property, 0, 0),
    SD_BUS_PROPERTY("IconName", "s", &StatusNotifierItem::get_property, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", &StatusNotifierItem::get_property, 0, 0),
    SD_BUS_PROPERTY("OverlayIconName", "s", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", &StatusNotifierItem::get_property, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", &StatusNotifierItem::get_property, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Menu", "o", &StatusNotifierItem::get_property, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD("Activate", "ii", "", &StatusNotifierItem::on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", &StatusNotifierItem::on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", &StatusNotifierItem::on_activate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", &StatusNotifierItem::on_scroll, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::open(asio::io_context& io, std::string service_name,
                                                             const TrayIconSetup& setup, Handlers handlers) {
    auto bus = LoopBus::open_user(io);
    if (!bus) return nullptr;
    std::unique_ptr<StatusNotifierItem> item(
        new StatusNotifierItem(std::move(bus), io, std::move(service_name), setup, std::move(handlers)));
    if (!item->start()) return nullptr;
    return item;
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<LoopBus> bus, asio::io_context& io, std::string service_name,
                                       const TrayIconSetup& setup, Handlers handlers)
    : bus_(std::move(bus)), io_(io), service_name_(std::move(service_name)), setup_(setup),
      handlers_(std::move(handlers)), self_(std::make_shared<StatusNotifierItem*>(this)) {
    set_pixmaps(setup_.icon);
    sync_menu(false);
}

// The shared pointer is cleared first, so work already posted finds no item. The menu and the
// slots go before bus_, as they belong to that connection, and releasing a slot cancels its
// callback, which would otherwise get a dangling this.
StatusNotifierItem::~StatusNotifierItem() {
    *self_ = nullptr;
    menu_.reset();
    register_slot_.reset();
    owner_slot_.reset();
    name_slot_.reset();
    match_slot_.reset();
    object_slot_.reset();
    // Closing the connection gives the name up: the watcher hears it and lets the item go.
    bus_.reset();
}

bool StatusNotifierItem::start() {
    sd_bus* bus = bus_->get();
    sd_bus_slot* slot = nullptr;
    // The object is exported before the name is requested, so a panel that learns the name finds
    // the item already there.
    if (sd_bus_add_object_vtable(bus, &slot, object_path, interface, vtable, this) < 0) return false;
    object_slot_.reset(slot);
    // The watcher's owner changes are heard from before its owner is asked,
    // so no change falls between the two (the bus keeps their order).
    const std::string match = std::string("type='signal',sender='") + dbus_name + "',path='" + dbus_path +
                              "',interface='" + dbus_name + "',member='NameOwnerChanged',arg0='" + watcher_name + "'";
    // arg0 limits the match to the watcher's name; without it the owner change of any name on the
    // bus would wake the item.
    if (sd_bus_add_match_async(bus, &slot, match.c_str(), &StatusNotifierItem::on_owner_changed, nullptr, this) < 0)
        return false;
    match_slot_.reset(slot);
    if (sd_bus_call_method_async(bus, &slot, dbus_name, dbus_path, dbus_name, "GetNameOwner",
                                 &StatusNotifierItem::on_owner_answer, this, "s", watcher_name) < 0)
        return false;
    owner_slot_.reset(slot);
    // Flags 0 ask neither to replace an owner nor to stay out of the queue, so a taken name can
    // answer 2, queued, which on_name_acquired() does not count as owned.
    if (sd_bus_request_name_async(bus, &slot, service_name_.c_str(), 0, &StatusNotifierItem::on_name_acquired, this) < 0)
        return false;
    name_slot_.reset(slot);
    bus_->flush();
    return true;
}

void StatusNotifierItem::set_icon_file() {
    icon_name_.clear();
    icon_theme_path_.clear();
    if (!setup_.icon || setup_.icon_folder.empty()) return;
    // Without the file the pixmap still shows wherever panels read it.
    if (auto name = write_icon_file(setup_.icon_folder, *setup_.icon)) {
        icon_name_ = std::move(*name);
        icon_theme_path_ = setup_.icon_folder;
    }
}

// Converts the icon here, once for each panel size, so that a property read only copies bytes.
// set_icon_file() takes the image from setup_ and not from the argument, so setup_ must hold the
// new icon before this is called.
void StatusNotifierItem::set_pixmaps(const SharedPixels& icon) {
    pixmaps_.clear();
    set_icon_file();
    if (!icon) return;
    for (const auto& size : tray::panel_sizes(*icon))
        pixmaps_.push_back({std::int32_t(size.width), std::int32_t(size.height), tray::argb32_network_order(size)});
}

// The setup is swapped in first, because sd-bus reads the values for PropertiesChanged through
// get_property() while it emits, and panels read the rest after the signal.
void StatusNotifierItem::update(const TrayIconSetup& setup) {
    TrayIconSetup before = std::exchange(setup_, setup);
    // ItemIsMenu needs both the flag and a menu: with the flag on, dropping the menu turns it from
    // true to false and is announced, while with the flag off it stays false whatever the menu
    // does.
    const bool menu_was = before.menu_on_left_click && before.menu.has_value();
    const bool menu_is = setup_.menu_on_left_click && setup_.menu.has_value();
    if (!same_image(before.icon, setup_.icon) || before.icon_folder != setup_.icon_folder) {
        set_pixmaps(setup_.icon);
        emit("NewIcon");
    }
    if (before.tooltip != setup_.tooltip) emit("NewToolTip");
    if (before.title != setup_.title) emit("NewTitle");
    if (before.visible != setup_.visible) {
        const std::string status = status_of(setup_);
        sd_bus_emit_signal(bus_->get(), object_path, interface, "NewStatus", "s", status.c_str());
    }
    if (menu_was != menu_is) emit_changed("ItemIsMenu");
    if (before.menu != setup_.menu) sync_menu(true);
    bus_->flush();
}

void StatusNotifierItem::sync_menu(bool announce) {
    // An exported menu is updated in place, so its path stays and panels need no Menu change.
    if (menu_ && setup_.menu) return menu_->update(*setup_.menu);
    if (!setup_.menu) {
        menu_.reset();
    } else {
        auto made = DbusMenu::create(*bus_, menu_path, *setup_.menu, [this](std::uint64_t tag) {
            if (handlers_.on_menu_chosen) handlers_.on_menu_chosen(tag);
        });
        if (made) menu_ = std::move(*made);
    }
    const std::string path = menu_ ? menu_path : no_menu;
    // Only a move between the two paths counts, from /NO_DBUSMENU to /MenuBar when a first menu
    // appears and back when it is dropped. menu_path_ is set before the signal, as the getter
    // reads it.
    if (path == menu_path_) return;
    menu_path_ = path;
    if (announce) emit_changed("Menu");
}

void StatusNotifierItem::emit(const char* member) { sd_bus_emit_signal(bus_->get(), object_path, interface, member, ""); }

void StatusNotifierItem::emit_changed(const char* property) {
    sd_bus_emit_properties_changed(bus_->get(), object_path, interface, property, nullptr);
}

// Posting lets the sd-bus callback return before a handler runs, so the handler may destroy the
// item. The closure holds only a weak pointer to the cell with the item's address: an expired cell
// or a null in it drops the task, whose captured this would be dangling.
void StatusNotifierItem::later(std::function<void()> task) {
    asio::post(io_, [self = std::weak_ptr<StatusNotifierItem*>(self_), task = std::move(task)] {
        if (auto alive = self.lock(); alive && *alive) task();
    });
}

// The first negative result skips the steps after it and is returned, so a broken message gets
// nothing more appended. With no pixmaps the array is sent empty.
int StatusNotifierItem::append_pixmaps(sd_bus_message* reply) const {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const auto& pixmap : pixmaps_) {
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
        if (r >= 0) r = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int StatusNotifierItem::get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                                     void* userdata, sd_bus_error*) {
    const auto* self = static_cast<const StatusNotifierItem*>(userdata);
    const std::string_view name = property;
    const auto text = [&](const std::string& value) { return sd_bus_message_append(reply, "s", value.c_str()); };
    if (name == "Category") return text("ApplicationStatus");
    if (name == "Id") return text(self->setup_.id);
    if (name == "Title") return text(self->setup_.title);
    if (name == "Status") return text(status_of(self->setup_));
    if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
    if (name == "IconThemePath") return text(self->icon_theme_path_);
    if (name == "IconName") return text(self->icon_name_);
    if (name == "IconPixmap") return self->append_pixmaps(reply);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return sd_bus_message_append(reply, "a(iiay)", 0);
    if (name == "ToolTip") {
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        // In order: no icon name, an array of 0 pixmaps, the tooltip as title and an empty text.
        if (r >= 0) r = sd_bus_message_append(reply, "sa(iiay)ss", "", 0, self->setup_.tooltip.c_str(), "");
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }
    if (name == "ItemIsMenu")
        return sd_bus_message_append(reply, "b", int(self->setup_.menu_on_left_click && self->setup_.menu.has_value()));
    if (name == "Menu") return sd_bus_message_append(reply, "o", self->menu_path_.c_str());
    return text("");  // the overlay and attention names, and the attention movie: none
}

// Serves three methods and tells them apart by the member called: SecondaryActivate at 812, 4
// becomes a middle button at that point. The reply does not wait for the handler or its outcome.
int StatusNotifierItem::on_activate(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    std::int32_t x = 0, y = 0;
    if (int r = sd_bus_message_read(m, "ii", &x, &y); r < 0) return r;
    const std::string_view member = sd_bus_message_get_member(m);
    const auto button = member == "Activate"            ? TrayEvent::Button::left
                        : member == "SecondaryActivate" ? TrayEvent::Button::middle
                                                        : TrayEvent::Button::right;
    self->later([self, button, at = Point{x, y}] {
        if (self->handlers_.on_activated) self->handlers_.on_activated(button, at);
    });
    return sd_bus_reply_method_return(m, "");
}

// A wheel over the icon: nothing of the program's follows it.
int StatusNotifierItem::on_scroll(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int StatusNotifierItem::on_name_acquired(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    self->name_slot_.reset();
    // 1: the primary owner now; 4: already. Without its name the item
    // cannot be registered: it counts as held by no watcher.
    std::uint32_t result = 0;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "u", &result) < 0 ||
        (result != 1 && result != 4)) {
        self->report_watcher(false);
        return 0;
    }
    self->name_owned_ = true;
    self->try_register();
    return 0;
}

int StatusNotifierItem::on_owner_answer(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    self->owner_slot_.reset();
    const char* owner = nullptr;
    // No owner is an error answer: no watcher yet.
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &owner) < 0 || !owner) owner = "";
    // The bus sends the answer and the owner changes in the order they
    // happened, so each is taken as it comes.
    self->watcher_changed(owner);
    return 0;
}

int StatusNotifierItem::on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    // Only the bus daemon speaks for owners; anyone may send a signal of this name.
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender || std::strcmp(sender, dbus_name) != 0) return 0;
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || std::strcmp(name, watcher_name) != 0)
        return 0;
    self->watcher_changed(new_owner);
    return 0;
}

// Takes the owner from the first query and from later signals alike. A repeat is dropped only
// after the first report: at the start watcher_ is empty, so an empty first answer equals it and
// must still pass, or nobody would learn that there is no watcher.
void StatusNotifierItem::watcher_changed(std::string owner) {
    if (owner == watcher_ && reported_once_) return;
    watcher_ = std::move(owner);
    if (watcher_.empty()) {
        // Forgetting the registration and its pending answer lets the next watcher get a fresh
        // one, and keeps a late answer from reporting the item as held.
        registered_with_.clear();
        register_slot_.reset();
        report_watcher(false);
        return;
    }
    try_register();
}

// Called when the name is acquired and when the watcher changes, in either order; whichever comes
// last passes the check. registered_with_ stops a second registration with the same owner, while a
// new one, say :1.9 after :1.5, differs and gets its own.
void StatusNotifierItem::try_register() {
    if (!name_owned_ || watcher_.empty() || registered_with_ == watcher_) return;
    registered_with_ = watcher_;
    sd_bus_slot* slot = nullptr;
    // Sent to the owner that was announced: a registration never reaches its successor by accident.
    if (sd_bus_call_method_async(bus_->get(), &slot, watcher_.c_str(), watcher_path, watcher_name,
                                 "RegisterStatusNotifierItem", &StatusNotifierItem::on_registered, this, "s",
                                 service_name_.c_str()) < 0) {
        report_watcher(false);
        return;
    }
    // Replacing the slot drops an answer still due from a former watcher, so it cannot pass for
    // this one's.
    register_slot_.reset(slot);
    bus_->flush();
}

int StatusNotifierItem::on_registered(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StatusNotifierItem*>(userdata);
    self->register_slot_.reset();
    self->report_watcher(!sd_bus_message_is_method_error(m, nullptr));
    return 0;
}

// Passes on changes only, but the first report goes out even when it is false, which
// reported_held_ alone could not tell from its starting value.
void StatusNotifierItem::report_watcher(bool held) {
    if (reported_once_ && held == reported_held_) return;
    reported_once_ = true;
    reported_held_ = held;
    later([this, held] {
        if (handlers_.on_watcher) handlers_.on_watcher(held);
    });
}

}  // namespace casement::os
