/*
 * Answers panels' calls about one menu from the Layout it holds, and signals them when update puts
 * a newer one in its place. The static callbacks in the vtable get the DbusMenu as userdata, look
 * ids up in layout_ and build their replies step by step. A click goes through clicked, which
 * posts the report to the loop instead of running it within the call. The callbacks and update
 * share layout_ with no lock, so they must run on one thread. While a message is written, a
 * negative r skips the steps that remain, and the message is released at the end either way.
 */
#include "os/dbus_menu_linux.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace casement::os {

namespace {

using dbusmenu::Item;
using dbusmenu::Property;

constexpr const char* invalid_args = "org.freedesktop.DBus.Error.InvalidArgs";

// The strings of an "as" argument.
int read_strings(sd_bus_message* m, std::vector<std::string>& out) {
    char** strv = nullptr;
    int r = sd_bus_message_read_strv(m, &strv);
    if (r < 0) return r;
    // sd-bus hands over both the array and its strings, so each is freed here. strv may be null
    // for an empty array, which the loop test and free both accept.
    for (char** s = strv; s && *s; ++s) {
        out.emplace_back(*s);
        free(*s);
    }
    free(strv);
    return 0;
}

int read_ids(sd_bus_message* m, std::vector<std::int32_t>& out) {
    const void* data = nullptr;
    std::size_t size = 0;
    int r = sd_bus_message_read_array(m, 'i', &data, &size);
    if (r < 0) return r;
    // The pointer leads into the message's own memory, so the ids are copied out and nothing is
    // freed. size is in bytes: 12 make 3 ids.
    const auto* ids = static_cast<const std::int32_t*>(data);
    out.assign(ids, ids + size / sizeof(std::int32_t));
    return 0;
}

// Each alternative of Value is written as a variant with its own D-Bus type. The last branch takes
// IconData, so a new alternative needs a branch of its own before it.
int append_value(sd_bus_message* m, const dbusmenu::Value& value) {
    return std::visit(
        [m](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return sd_bus_message_append(m, "v", "s", v.c_str());
            } else if constexpr (std::is_same_v<T, bool>) {
                return sd_bus_message_append(m, "v", "b", v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                return sd_bus_message_append(m, "v", "i", v);
            } else if constexpr (std::is_same_v<T, dbusmenu::Shortcut>) {
                // The number of chords and keys is known only at run time, so the containers are
                // opened by hand, from the variant inwards, and closed in reverse.
                int r = sd_bus_message_open_container(m, 'v', "aas");
                if (r >= 0) r = sd_bus_message_open_container(m, 'a', "as");
                for (const auto& chord : v) {
                    // sd-bus wants a null-terminated array of char*; the pointers borrow from the
                    // chord, and the cast only fits the parameter's type.
                    std::vector<char*> keys;
                    for (const auto& key : chord) keys.push_back(const_cast<char*>(key.c_str()));
                    keys.push_back(nullptr);
                    if (r >= 0) r = sd_bus_message_append_strv(m, keys.data());
                }
                if (r >= 0) r = sd_bus_message_close_container(m);
                if (r >= 0) r = sd_bus_message_close_container(m);
                return r;
            } else {
                int r = sd_bus_message_open_container(m, 'v', "ay");
                // png must be set here, as it is in the values icon_data makes.
                const auto& png = *v.png;
                if (r >= 0) r = sd_bus_message_append_array(m, 'y', png.data(), png.size());
                if (r >= 0) r = sd_bus_message_close_container(m);
                return r;
            }
        },
        value);
}

int append_properties(sd_bus_message* m, const std::vector<Property>& properties) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    for (const auto& property : properties) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", property.name.c_str());
        if (r >= 0) r = append_value(m, property.value);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// sd_bus_error_setf returns a negative errno for the name, so a handler that returns this result
// makes sd-bus send the error as its answer.
int unknown_id(sd_bus_error* error, std::int32_t id) {
    return sd_bus_error_setf(error, invalid_args, "no menu item has the id %d", static_cast<int>(id));
}

DbusMenu& menu_of(void* userdata) { return *static_cast<DbusMenu*>(userdata); }

}  // namespace

// sd-bus checks a call's arguments against the signature here before the handler runs. A handler
// must read these types in this order and answer with the result types, so a changed signature
// needs a changed handler.
const sd_bus_vtable DbusMenu::vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", &DbusMenu::get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", &DbusMenu::get_text_direction, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", &DbusMenu::get_status, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", &DbusMenu::get_icon_theme_path, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", &DbusMenu::get_layout, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", &DbusMenu::get_group_properties,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetProperty", "is", "v", &DbusMenu::get_property, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", &DbusMenu::event, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", &DbusMenu::event_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", &DbusMenu::about_to_show, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", &DbusMenu::about_to_show_group, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

Result<std::unique_ptr<DbusMenu>> DbusMenu::create(LoopBus& bus, std::string object_path, MenuTree tree,
                                                   OnChosen on_chosen) {
    if (!sd_bus_object_path_is_valid(object_path.c_str())) return fail("not a D-Bus object path: " + object_path);
    std::unique_ptr<DbusMenu> menu(new DbusMenu(bus, std::move(object_path), std::move(on_chosen)));
    // The layout is in place before the object is exported, so the first call finds the whole
    // menu.
    menu->layout_ = dbusmenu::Layout::of(tree, dbusmenu::Layout());
    // menu.get() becomes the userdata of the callbacks, so the object must stay at this address
    // until slot_ is released. On failure slot_ is still null, which the destructor's unref
    // accepts.
    int r = sd_bus_add_object_vtable(bus.get(), &menu->slot_, menu->path_.c_str(), interface, vtable, menu.get());
    if (r < 0) return fail(fmt::format("cannot export the menu at {}: {}", menu->path_, std::strerror(-r)));
    return menu;
}

DbusMenu::DbusMenu(LoopBus& bus, std::string object_path, OnChosen on_chosen)
    : bus_(bus), path_(std::move(object_path)), on_chosen_(std::move(on_chosen)),
      self_(std::make_shared<DbusMenu*>(this)) {}

DbusMenu::~DbusMenu() {
    *self_ = nullptr;
    // Dropping the slot takes the object off the bus, so no callback gets this userdata any more.
    sd_bus_slot_unref(slot_);
}

void DbusMenu::update(const MenuTree& tree) {
    auto next = dbusmenu::Layout::of(tree, layout_);
    auto changed = dbusmenu::difference(layout_, next);
    // Stored whether or not anything differs, since the next update takes its ids and icons from
    // here.
    layout_ = std::move(next);
    if (changed.empty()) return;
    // One step for an update, also when both signals follow: a new label and a new item together
    // take it from 1 to 2.
    ++revision_;
    sd_bus* bus = bus_.get();
    if (!changed.updated.empty() || !changed.removed.empty()) {
        sd_bus_message* signal = nullptr;
        int r = sd_bus_message_new_signal(bus, &signal, path_.c_str(), interface, "ItemsPropertiesUpdated");
        if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "(ia{sv})");
        for (const auto& [id, properties] : changed.updated) {
            if (r >= 0) r = sd_bus_message_open_container(signal, 'r', "ia{sv}");
            if (r >= 0) r = sd_bus_message_append(signal, "i", id);
            if (r >= 0) r = append_properties(signal, properties);
            if (r >= 0) r = sd_bus_message_close_container(signal);
        }
        if (r >= 0) r = sd_bus_message_close_container(signal);
        // The signal's signature has both arrays, so this one is written even when no item lost a
        // property.
        if (r >= 0) r = sd_bus_message_open_container(signal, 'a', "(ias)");
        for (const auto& [id, names] : changed.removed) {
            std::vector<char*> strv;
            for (const auto& name : names) strv.push_back(const_cast<char*>(name.c_str()));
            strv.push_back(nullptr);
            if (r >= 0) r = sd_bus_message_open_container(signal, 'r', "ias");
            if (r >= 0) r = sd_bus_message_append(signal, "i", id);
            if (r >= 0) r = sd_bus_message_append_strv(signal, strv.data());
            if (r >= 0) r = sd_bus_message_close_container(signal);
        }
        if (r >= 0) r = sd_bus_message_close_container(signal);
        if (r >= 0) sd_bus_send(bus, signal, nullptr);
        // Sending takes a reference of its own, so this one is dropped either way; unref also
        // accepts the null left by a failed creation.
        sd_bus_message_unref(signal);
    }
    // A panel reads the whole menu again from its root.
    if (changed.structure) sd_bus_emit_signal(bus, path_.c_str(), interface, "LayoutUpdated", "ui", revision_, 0);
    bus_.flush();
}

void DbusMenu::clicked(std::int32_t id) {
    const Item* item = layout_.find(id);
    // Separators, submenus, disabled entries and unknown ids end here with no report.
    if (!item || !item->choosable || !on_chosen_) return;
    // Posted rather than called, since the callback may update or destroy the menu while
    // event_group is still working through its events. The tag is copied because layout_ may have
    // been replaced by then, and the weak pointer tells whether the menu still exists.
    bus_.post([self = std::weak_ptr<DbusMenu*>(self_), tag = item->tag] {
        auto alive = self.lock();
        if (alive && *alive && (*alive)->on_chosen_) (*alive)->on_chosen_(tag);
    });
}

// Writes one item as (ia{sv}av) and calls itself for the children, which gives the flat map its
// nesting back. Each child goes into a variant, since a D-Bus signature cannot contain itself. A
// negative depth means no limit; depth 1 from the root gives its direct children, each written
// with depth 0 and so with an empty child array.
int DbusMenu::append_item(sd_bus_message* reply, const Item& item, int depth,
                          std::span<const std::string> names) const {
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append(reply, "i", item.id);
    if (r >= 0) r = append_properties(reply, dbusmenu::selected(item, names));
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
    if (depth != 0)
        for (auto child : item.children) {
            const Item* found = layout_.find(child);
            if (!found) continue;
            if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
            if (r >= 0) r = append_item(reply, *found, depth < 0 ? depth : depth - 1, names);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int DbusMenu::get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto& self = menu_of(userdata);
    std::int32_t parent = 0, depth = 0;
    int r = sd_bus_message_read(m, "ii", &parent, &depth);
    std::vector<std::string> names;
    if (r >= 0) r = read_strings(m, names);
    if (r < 0) return r;
    const Item* item = self.layout_.find(parent);
    if (!item) return unknown_id(error, parent);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_append(reply, "u", self.revision_);
    if (r >= 0) r = self.append_item(reply, *item, depth < 0 ? -1 : depth, names);
    // With no bus given, sd-bus sends over the connection the message belongs to.
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int DbusMenu::get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = menu_of(userdata);
    std::vector<std::int32_t> ids;
    std::vector<std::string> names;
    int r = read_ids(m, ids);
    if (r >= 0) r = read_strings(m, names);
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (auto id : ids) {
        const Item* item = self.layout_.find(id);
        if (!item) continue;  // gone since the panel read the layout
        if (r >= 0) r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0) r = sd_bus_message_append(reply, "i", id);
        if (r >= 0) r = append_properties(reply, dbusmenu::selected(*item, names));
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int DbusMenu::get_property(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto& self = menu_of(userdata);
    std::int32_t id = 0;
    const char* name = nullptr;
    // name points into the message and stays valid while m does, which covers its use in the error
    // text below.
    int r = sd_bus_message_read(m, "is", &id, &name);
    if (r < 0) return r;
    const Item* item = self.layout_.find(id);
    if (!item) return unknown_id(error, id);
    for (const auto& property : item->properties) {
        if (property.name != name) continue;
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(m, &reply);
        if (r >= 0) r = append_value(reply, property.value);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }
    // Reached for a property the item leaves out, such as enabled on a separator: no default value
    // is sent in its place.
    return sd_bus_error_setf(error, invalid_args, "menu item %d has no property %s", static_cast<int>(id), name);
}

int DbusMenu::event(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto& self = menu_of(userdata);
    std::int32_t id = 0;
    const char* kind = nullptr;
    int r = sd_bus_message_read(m, "is", &id, &kind);
    if (r >= 0) r = sd_bus_message_skip(m, "vu");
    if (r < 0) return r;
    if (!self.layout_.find(id)) return unknown_id(error, id);
    // "opened", "closed" and "hovered" need nothing of the program.
    if (std::string_view(kind) == "clicked") self.clicked(id);
    // A click on an entry that may not be chosen gets the same empty answer.
    return sd_bus_reply_method_return(m, "");
}

int DbusMenu::event_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = menu_of(userdata);
    std::vector<std::int32_t> unknown;
    int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
    // Entering gives more than zero for an event, zero at the array's end and less on failure.
    // With two events the third attempt returns 0 and ends the loop.
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'r', "isvu")) > 0) {
        std::int32_t id = 0;
        const char* kind = nullptr;
        r = sd_bus_message_read(m, "is", &id, &kind);
        if (r >= 0) r = sd_bus_message_skip(m, "vu");
        if (r >= 0) r = sd_bus_message_exit_container(m);
        if (r < 0) break;
        // One unknown id must not stop the others, so it is collected for the answer instead of
        // failing the call as in event.
        if (!self.layout_.find(id))
            unknown.push_back(id);
        else if (std::string_view(kind) == "clicked")
            self.clicked(id);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    // The size is in bytes, so two unknown ids make 8.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// The menu is always up to date: a panel never needs to read it again first.
int DbusMenu::about_to_show(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto& self = menu_of(userdata);
    std::int32_t id = 0;
    int r = sd_bus_message_read(m, "i", &id);
    if (r < 0) return r;
    if (!self.layout_.find(id)) return unknown_id(error, id);
    return sd_bus_reply_method_return(m, "b", 0);
}

int DbusMenu::about_to_show_group(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto& self = menu_of(userdata);
    std::vector<std::int32_t> ids, unknown;
    int r = read_ids(m, ids);
    if (r < 0) return r;
    for (auto id : ids)
        if (!self.layout_.find(id)) unknown.push_back(id);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(m, &reply);
    // Both arrays have the same type, so their order alone tells them apart: first the menus to
    // read again, of which there are none, then the unknown ids.
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', nullptr, 0);
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int DbusMenu::get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                          sd_bus_error*) {
    // sd-bus has already opened the variant, so a getter only appends a value of the type named in
    // the vtable.
    return sd_bus_message_append(reply, "u", 3u);
}

int DbusMenu::get_text_direction(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                                 sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "ltr");
}

int DbusMenu::get_status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                         sd_bus_error*) {
    // The vtable marks this property constant, so a status that varies would need another flag
    // there and a change signal.
    return sd_bus_message_append(reply, "s", "normal");
}

// Icons travel as icon-data, never as theme names.
int DbusMenu::get_icon_theme_path(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                                  sd_bus_error*) {
    char* none[] = {nullptr};
    return sd_bus_message_append_strv(reply, none);
}

}  // namespace casement::os
