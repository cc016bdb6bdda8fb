/*
 * Plays the tray watcher on a test bus, and acts as a panel towards the items. In the watcher,
 * sd-bus callbacks turn registrations, lost names and item signals into lists in State, which the
 * test reads as copies under one mutex. start must set the bus, vtable and matches before it
 * requests the name, and begins serving last. The free functions at the end share no state with
 * the watcher: each opens its own connection, makes a blocking call and closes it again.
 */
#include "support/status_notifier_watcher.hpp"
#include "support/bus_serving.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>

namespace quorvanta::testing {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";

// Prefers the error the peer sent, as name and message, and falls back to the errno text. r is a
// negative errno, as sd-bus returns it, hence the sign change.
std::string error_text(int r, const sd_bus_error* error) {
    if (error && sd_bus_error_is_set(error)) return std::string(error->name) + ": " + (error->message ? error->message : "");
    return std::strerror(-r);
}

// a(iiay), the reader at the array.
int read_pixmaps(sd_bus_message* m, std::vector<ItemPixmap>& out) {
    int r = sd_bus_message_enter_container(m, 'a', "(iiay)");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'r', "iiay")) > 0) {
        ItemPixmap pixmap;
        if ((r = sd_bus_message_read(m, "ii", &pixmap.width, &pixmap.height)) < 0) return r;
        const void* data = nullptr;
        std::size_t size = 0;
        if ((r = sd_bus_message_read_array(m, 'y', &data, &size)) < 0) return r;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // The bytes belong to the message, so they are copied. Their number comes from the array
        // itself, not from width and height; a 2 by 1 pixmap in ARGB has 8.
        pixmap.argb.assign(bytes, bytes + size);
        out.push_back(std::move(pixmap));
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

struct StandInWatcher::State {
    sd_bus* bus = nullptr;
    // Guards the four lists below, which callbacks change and the test's getters copy.
    mutable std::mutex mutex;
    std::vector<std::string> registrations;
    struct Item {
        std::string name, path;
    };
    std::vector<Item> items;
    std::vector<std::string> unregistered;
    std::vector<Heard> heard;
    std::optional<BusServing> serving;

    // Identifies an item in the duplicate check, the signals and the property alike, so a change
    // here shows in all of them.
    static std::string key(const Item& item) { return item.name + item.path; }

    static int register_item(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        const char* service = nullptr;
        if (int r = sd_bus_message_read(m, "s", &service); r < 0) return r;
        const char* sender = sd_bus_message_get_sender(m);
        // An item may register with an object path or with a bus name. "/Tray" from :1.7 becomes
        // :1.7 plus /Tray, while "org.example.App" becomes that name plus /StatusNotifierItem.
        Item item = service[0] == '/' ? Item{sender ? sender : "", service} : Item{service, item_path};
        bool added = false;
        {
            std::lock_guard lock(self->mutex);
            // Recorded even for a repeated item: two equal calls give two registrations but one
            // entry in items and one signal.
            self->registrations.push_back(service);
            if (std::ranges::none_of(self->items, [&](const Item& i) { return key(i) == key(item); })) {
                self->items.push_back(item);
                added = true;
            }
        }
        // Sent after the lock is released, so the mutex is not held during bus work.
        if (added)
            sd_bus_emit_signal(self->bus, watcher_path, watcher_name, "StatusNotifierItemRegistered", "s",
                               key(item).c_str());
        return sd_bus_reply_method_return(m, "");
    }

    static int register_host(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

    static int get_items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                         sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        std::lock_guard lock(self->mutex);
        int r = sd_bus_message_open_container(reply, 'a', "s");
        // Once an append fails, r stays negative, the remaining items are passed over and the
        // container is not closed.
        for (const auto& item : self->items)
            if (r >= 0) r = sd_bus_message_append(reply, "s", key(item).c_str());
        if (r >= 0) r = sd_bus_message_close_container(reply);
        return r;
    }

    static int get_true(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        // sd-bus takes a "b" as an int, so 1 stands for true.
        return sd_bus_message_append(reply, "b", 1);
    }

    static int get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }

    // An item whose name left the bus is let go.
    static int owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        // An empty new owner means that the name has left the bus. Names that appear or pass to
        // another owner have a non-empty one and change nothing here.
        if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) < 0 || new_owner[0] != '\0') return 0;
        std::vector<std::string> gone;
        {
            std::lock_guard lock(self->mutex);
            std::erase_if(self->items, [&](const Item& item) {
                if (item.name != name) return false;
                // The key is saved before the item is erased, because the signals below need it.
                // One name can have several items under different paths, and all of them go.
                gone.push_back(key(item));
                return true;
            });
            self->unregistered.insert(self->unregistered.end(), gone.begin(), gone.end());
        }
        for (const auto& item : gone)
            sd_bus_emit_signal(self->bus, watcher_path, watcher_name, "StatusNotifierItemUnregistered", "s", item.c_str());
        return 0;
    }

    static int item_signal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        Heard heard;
        const char* sender = sd_bus_message_get_sender(m);
        heard.sender = sender ? sender : "";
        heard.member = sd_bus_message_get_member(m);
        // Only these two members carry an argument that is kept; other signals are recorded with
        // an empty one.
        if (heard.member == "NewStatus") {
            const char* status = nullptr;
            if (sd_bus_message_read(m, "s", &status) >= 0) heard.argument = status;
        } else if (heard.member == "PropertiesChanged") {
            const char* interface = nullptr;
            // The match for PropertiesChanged does not filter by the interface it concerns, so
            // changes of other interfaces are dropped here, unrecorded.
            if (sd_bus_message_read(m, "s", &interface) < 0 || std::strcmp(interface, item_interface) != 0) return 0;
            if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
                while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                    const char* property = nullptr;
                    if (sd_bus_message_read(m, "s", &property) < 0 || sd_bus_message_skip(m, "v") < 0) break;
                    // Names are joined in the order sent, with the values skipped: Status and
                    // Title give "Status,Title".
                    if (!heard.argument.empty()) heard.argument += ",";
                    heard.argument += property;
                    sd_bus_message_exit_container(m);
                }
            }
        }
        std::lock_guard lock(self->mutex);
        self->heard.push_back(std::move(heard));
        return 0;
    }

    static constexpr sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", register_item, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", register_host, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", get_items, 0, 0),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", get_true, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("ProtocolVersion", "i", get_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
        SD_BUS_VTABLE_END,
    };
};

StandInWatcher::StandInWatcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

StandInWatcher::~StandInWatcher() {
    // Callbacks use both the state and the bus, so serving ends before either goes away.
    state_->serving.reset();
    sd_bus_flush_close_unref(state_->bus);
}

std::expected<std::unique_ptr<StandInWatcher>, std::string> StandInWatcher::start(const std::string& bus_address) {
    // The vtable and the matches keep this raw pointer. The state is on the heap, so its address
    // does not change when the unique_ptr moves into the watcher.
    auto state = std::make_unique<State>();
    auto bus = connect_to_bus(bus_address);
    if (!bus) return std::unexpected(bus.error());
    // Must come before the callbacks can run, as register_item and owner_changed send their
    // signals through state->bus.
    state->bus = *bus;
    // Matches before the name: an item that sees the watcher appear is heard from its first signal.
    int r = sd_bus_add_object_vtable(state->bus, nullptr, watcher_path, watcher_name, State::vtable, state.get());
    if (r >= 0)
        r = sd_bus_add_match(state->bus, nullptr,
                             "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged'",
                             State::owner_changed, state.get());
    if (r >= 0)
        r = sd_bus_add_match(state->bus, nullptr, "type='signal',interface='org.kde.StatusNotifierItem'",
                             State::item_signal, state.get());
    if (r >= 0)
        r = sd_bus_add_match(state->bus, nullptr,
                             "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                             "path='/StatusNotifierItem'",
                             State::item_signal, state.get());
    // Flags 0 neither queue for the name nor take it over, so start fails if another connection
    // owns it.
    if (r >= 0) r = sd_bus_request_name(state->bus, watcher_name, 0);
    // Each step above runs only if the earlier ones succeeded, so r holds the first failure and
    // one exit serves them all.
    if (r < 0) {
        sd_bus_flush_close_unref(state->bus);
        return std::unexpected(std::string("cannot be the watcher on ") + bus_address + ": " + std::strerror(-r));
    }
    // Comes last, when nothing is left that can fail and the connection is fully set up.
    state->serving.emplace(state->bus);
    return std::unique_ptr<StandInWatcher>(new StandInWatcher(std::move(state)));
}

std::vector<std::string> StandInWatcher::registrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations;
}

// Gives the same strings as the RegisteredStatusNotifierItems property, without a call over the
// bus.
std::vector<std::string> StandInWatcher::registered() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& item : state_->items) out.push_back(State::key(item));
    return out;
}

std::vector<std::string> StandInWatcher::unregistered() const {
    std::lock_guard lock(state_->mutex);
    return state_->unregistered;
}

std::vector<StandInWatcher::Heard> StandInWatcher::heard() const {
    std::lock_guard lock(state_->mutex);
    return state_->heard;
}

namespace {

// Closes a connection on every return path of the functions below.
struct Client {
    sd_bus* bus = nullptr;
    ~Client() { sd_bus_flush_close_unref(bus); }
};

}  // namespace

// Asks for all properties in one call and sorts them by name into ItemProperties. Properties the
// item does not send keep their defaults, such as -1 for window_id, and unknown ones are skipped.
// A known property of an unexpected type fails the whole read.
std::expected<ItemProperties, std::string> read_item(const std::string& bus_address, const std::string& service) {
    auto bus = connect_to_bus(bus_address);
    if (!bus) return std::unexpected(bus.error());
    Client client{*bus};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(client.bus, service.c_str(), item_path, "org.freedesktop.DBus.Properties", "GetAll",
                               &error, &reply, "s", item_interface);
    if (r < 0) {
        // The text is copied before the error is freed, since the name and message belong to it.
        std::string failure = "GetAll: " + error_text(r, &error);
        sd_bus_error_free(&error);
        return std::unexpected(failure);
    }
    // Declared after client, so the reply is released before the connection is closed.
    std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)> owned(reply, &sd_bus_message_unref);
    ItemProperties p;
    if ((r = sd_bus_message_enter_container(reply, 'a', "{sv}")) < 0) return std::unexpected("an unreadable answer");
    while ((r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read(reply, "s", &name)) < 0) break;
        const std::string_view key = name;
        // Reads a string variant and assigns it only on success, because value is still null after
        // a failed read.
        const auto text = [&](std::string& into) {
            const char* value = nullptr;
            int got = sd_bus_message_read(reply, "v", "s", &value);
            if (got >= 0) into = value;
            return got;
        };
        if (key == "Id") r = text(p.id);
        else if (key == "Category") r = text(p.category);
        else if (key == "Title") r = text(p.title);
        else if (key == "Status") r = text(p.status);
        else if (key == "IconName") r = text(p.icon_name);
        else if (key == "IconThemePath") r = text(p.icon_theme_path);
        else if (key == "Menu") {
            const char* path = nullptr;
            r = sd_bus_message_read(reply, "v", "o", &path);
            if (r >= 0) p.menu = path;
        } else if (key == "ItemIsMenu") {
            int value = 0;
            r = sd_bus_message_read(reply, "v", "b", &value);
            p.item_is_menu = value != 0;
        } else if (key == "WindowId") {
            r = sd_bus_message_read(reply, "v", "i", &p.window_id);
        } else if (key == "IconPixmap") {
            // The variant has to be entered by hand, as read_pixmaps expects the reader at the
            // array; it is left again afterwards.
            r = sd_bus_message_enter_container(reply, 'v', "a(iiay)");
            if (r >= 0) r = read_pixmaps(reply, p.pixmaps);
            if (r >= 0) r = sd_bus_message_exit_container(reply);
        } else if (key == "ToolTip") {
            const char *icon = nullptr, *title = nullptr, *text_value = nullptr;
            // Two levels are opened here, the variant and then the struct. They are closed in
            // reverse below, and the dictionary entry itself is closed at the end of the loop, as
            // for the other properties.
            r = sd_bus_message_enter_container(reply, 'v', "(sa(iiay)ss)");
            if (r >= 0) r = sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss");
            // The fields follow the struct's order: icon name, pixmaps, title, text. Each step is
            // skipped once r is negative, so the null pointers are never assigned to strings.
            if (r >= 0) r = sd_bus_message_read(reply, "s", &icon);
            if (r >= 0) r = read_pixmaps(reply, p.tooltip_pixmaps);
            if (r >= 0) r = sd_bus_message_read(reply, "ss", &title, &text_value);
            if (r >= 0) {
                p.tooltip_icon = icon;
                p.tooltip_title = title;
                p.tooltip_text = text_value;
                r = sd_bus_message_exit_container(reply);
            }
            if (r >= 0) r = sd_bus_message_exit_container(reply);
        } else {
            r = sd_bus_message_skip(reply, "v");
        }
        if (r < 0 || (r = sd_bus_message_exit_container(reply)) < 0) break;
    }
    // At the end of the dictionary r is 0; a failed read or exit breaks out with its negative
    // value still in r.
    if (r < 0) return std::unexpected("an unreadable property: " + error_text(r, nullptr));
    return p;
}

std::expected<void, std::string> call_item(const std::string& bus_address, const std::string& service,
                                           const std::string& method, std::int32_t x, std::int32_t y) {
    auto bus = connect_to_bus(bus_address);
    if (!bus) return std::unexpected(bus.error());
    Client client{*bus};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Blocks until the item answers. The null reply argument discards the answer's contents, while
    // an error still comes back through r and error.
    int r = sd_bus_call_method(client.bus, service.c_str(), item_path, item_interface, method.c_str(), &error, nullptr,
                               "ii", x, y);
    if (r < 0) {
        std::string failure = method + ": " + error_text(r, &error);
        sd_bus_error_free(&error);
        return std::unexpected(failure);
    }
    return {};
}

std::string bus_name_owner(const std::string& bus_address, const std::string& name) {
    auto bus = connect_to_bus(bus_address);
    // Empty stands for a failed connection as well as for a name without an owner, so a caller
    // cannot tell them apart.
    if (!bus) return "";
    Client client{*bus};
    const char* owner = nullptr;
    sd_bus_creds* creds = nullptr;
    std::string out;
    if (sd_bus_get_name_creds(client.bus, name.c_str(), SD_BUS_CREDS_UNIQUE_NAME, &creds) >= 0 &&
        sd_bus_creds_get_unique_name(creds, &owner) >= 0 && owner)
        out = owner;
    sd_bus_creds_unref(creds);
    return out;
}

}  // namespace quorvanta::testing
