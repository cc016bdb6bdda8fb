/*
 * Reads an exported DBusMenu over sd-bus, sends it clicks and records its change signals. Two
 * connections share the work: the test's threads make blocking calls on one under call_mutex,
 * while a BusServing thread owns the other and appends each signal to lists guarded by a second
 * mutex. Replies and signals pass through the same recursive readers, which return a negative
 * errno on failure; the public methods turn that into error text. connect installs the signal
 * matches before it starts the serving thread, and the destructor joins that thread before it
 * closes either connection.
 */
#include "support/dbusmenu_client.hpp"
#include "support/bus_serving.hpp"

#include <systemd/sd-bus.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

namespace quorvanta::testing {

namespace {

constexpr const char* menu_interface = "com.canonical.dbusmenu";

// Prefers the D-Bus error a peer or the bus sent, as "name: message", and falls back to the errno
// text when the call failed without one. r must be the negative errno of the failed call, hence
// the sign change for strerror.
std::string error_text(int r, const sd_bus_error* error) {
    if (error && sd_bus_error_is_set(error)) return std::string(error->name) + ": " + (error->message ? error->message : "");
    return std::strerror(-r);
}

// Appends to out and returns 0 on every success, even for an empty array, so a caller looping over
// several arrays needs another way to see the end. sd-bus hands over ownership of the array and of
// each string in it: both are freed here once copied.
int read_strv(sd_bus_message* m, std::vector<std::string>& out) {
    char** strv = nullptr;
    int r = sd_bus_message_read_strv(m, &strv);
    if (r < 0) return r;
    for (char** s = strv; s && *s; ++s) {
        out.emplace_back(*s);
        free(*s);
    }
    free(strv);
    return 0;
}

// A variant whose contents are one of the types DBusMenu uses.
int read_variant(sd_bus_message* m, DbusMenuClient::Value& value) {
    // The signature has to be peeked first, because entering a variant requires naming the type
    // inside it. It then selects the branch, so the alternative held by value mirrors the wire
    // type: "i" gives int32_t and "u" gives uint32_t, and a test can tell them apart.
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, nullptr, &contents);
    if (r < 0) return r;
    const std::string signature = contents ? contents : "";
    if ((r = sd_bus_message_enter_container(m, 'v', signature.c_str())) < 0) return r;
    if (signature == "s") {
        // The pointer read belongs to the message and dies with it, so the text is copied into
        // value.
        const char* s = nullptr;
        r = sd_bus_message_read(m, "s", &s);
        value = std::string(s ? s : "");
    } else if (signature == "b") {
        // sd-bus writes a boolean through an int pointer, so a C++ bool would be too small a
        // target.
        int b = 0;
        r = sd_bus_message_read(m, "b", &b);
        value = b != 0;
    } else if (signature == "i") {
        std::int32_t i = 0;
        r = sd_bus_message_read(m, "i", &i);
        value = i;
    } else if (signature == "u") {
        std::uint32_t u = 0;
        r = sd_bus_message_read(m, "u", &u);
        value = u;
    } else if (signature == "as") {
        std::vector<std::string> strings;
        r = read_strv(m, strings);
        value = strings;
    } else if (signature == "aas") {
        // Each inner array is one chord of key names: [["Control", "S"]] becomes one chord holding
        // two strings.
        DbusMenuClient::Shortcut chords;
        r = sd_bus_message_enter_container(m, 'a', "as");
        while (r >= 0) {
            std::vector<std::string> keys;
            // at_end gives 1 after the last chord, 0 while more follow and a negative errno on
            // failure. The first and last both leave the loop, and the sign of r then decides
            // whether the array is exited. read_strv's own 0 could not end the loop.
            if ((r = sd_bus_message_at_end(m, false)) != 0) break;
            if ((r = read_strv(m, keys)) < 0) break;
            chords.push_back(std::move(keys));
        }
        if (r >= 0) r = sd_bus_message_exit_container(m);
        value = chords;
    } else if (signature == "ay") {
        const void* data = nullptr;
        std::size_t size = 0;
        r = sd_bus_message_read_array(m, 'y', &data, &size);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        value = std::vector<std::uint8_t>(bytes, bytes + size);
    } else {
        // An unlisted type fails the whole read rather than being skipped: one such property
        // anywhere in a layout makes layout() return an error.
        return -EBADMSG;
    }
    // Holds the result of whichever branch ran. Leaving the variant puts the read position on the
    // value after it, which the callers' loops depend on.
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Reads one a{sv} dictionary into the map. Entering an entry gives 1 while there is one, 0 at the
// end and a negative errno on failure, so the check after the loop separates a finished dictionary
// from a broken one. If a name occurs twice, the later value replaces the earlier.
int read_properties(sd_bus_message* m, DbusMenuClient::Properties& properties) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        if ((r = sd_bus_message_read(m, "s", &name)) < 0) return r;
        DbusMenuClient::Value value;
        if ((r = read_variant(m, value)) < 0) return r;
        properties[name] = std::move(value);
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Reads one (ia{sv}av) structure: id, properties, then children. The type cannot nest directly in
// D-Bus, so each child arrives wrapped in a variant holding the same structure, and the function
// calls itself once inside that variant. A root with two children, one of which has a child, takes
// four calls. Any failure below ends the whole read.
int read_item(sd_bus_message* m, DbusMenuClient::Item& item) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r < 0) return r;
    if ((r = sd_bus_message_read(m, "i", &item.id)) < 0) return r;
    if ((r = read_properties(m, item.properties)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "v")) < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
        DbusMenuClient::Item child;
        if ((r = read_item(m, child)) < 0) return r;
        item.children.push_back(std::move(child));
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    return sd_bus_message_exit_container(m);
}

// Reads a(ia{sv}), the shape shared by GetGroupProperties replies and the first part of
// ItemsPropertiesUpdated. Entries keep their wire order, and an id that occurs twice stays as two
// entries.
int read_item_properties(sd_bus_message* m, std::vector<std::pair<std::int32_t, DbusMenuClient::Properties>>& out) {
    int r = sd_bus_message_enter_container(m, 'a', "(ia{sv})");
    if (r < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'r', "ia{sv}")) > 0) {
        std::pair<std::int32_t, DbusMenuClient::Properties> entry;
        if ((r = sd_bus_message_read(m, "i", &entry.first)) < 0) return r;
        if ((r = read_properties(m, entry.second)) < 0) return r;
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
        out.push_back(std::move(entry));
    }
    if (r < 0) return r;
    return sd_bus_message_exit_container(m);
}

}  // namespace

// The signal handlers get a raw pointer to this object, so it must stay at one address for as long
// as the serving thread runs. Moving the unique_ptr that owns it does not move the object.
struct DbusMenuClient::State {
    std::string service, path;
    sd_bus* calls = nullptr;    // the test thread's, under call_mutex
    sd_bus* signals = nullptr;  // the serving thread's
    // Held from sending a call until its reply has been read, so that calls from several threads
    // take turns on the connection.
    mutable std::mutex call_mutex;
    // Guards layouts and properties, which the serving thread fills and the test reads. It is
    // separate from call_mutex, so signals are still recorded while a call is waiting for its
    // reply.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<LayoutUpdated> layouts;
    std::vector<PropertiesUpdated> properties;
    // While this is engaged, only its thread may use the signals connection.
    std::optional<BusServing> serving;

    // Runs on the serving thread. A signal whose arguments do not fit is dropped without being
    // counted, and returning 0 keeps the connection processing in either case.
    static int on_layout(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        LayoutUpdated update;
        if (sd_bus_message_read(m, "ui", &update.revision, &update.parent) < 0) return 0;
        std::lock_guard lock(self->mutex);
        self->layouts.push_back(update);
        self->changed.notify_all();
        return 0;
    }
    static int on_properties(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<State*>(userdata);
        PropertiesUpdated update;
        if (read_item_properties(m, update.updated) < 0) return 0;
        if (sd_bus_message_enter_container(m, 'a', "(ias)") < 0) return 0;
        while (sd_bus_message_enter_container(m, 'r', "ias") > 0) {
            std::pair<std::int32_t, std::vector<std::string>> removed;
            if (sd_bus_message_read(m, "i", &removed.first) < 0 || read_strv(m, removed.second) < 0 ||
                sd_bus_message_exit_container(m) < 0)
                return 0;
            update.removed.push_back(std::move(removed));
        }
        // Taken only after parsing, so a reader of the lists waits no longer than the append
        // takes.
        std::lock_guard lock(self->mutex);
        self->properties.push_back(std::move(update));
        self->changed.notify_all();
        return 0;
    }

    // One call on the test's connection; the reply goes to `read`.
    template <class Read, class... Args>
    std::expected<void, std::string> call(const char* interface, const char* member, Read&& read, const char* types,
                                          Args... args) const {
        // The arguments go on to a C variadic function, so their types must match the signature
        // exactly: c_str() for "s", a 32-bit integer for "i" or "u".
        std::lock_guard lock(call_mutex);
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        int r = sd_bus_call_method(calls, service.c_str(), path.c_str(), interface, member, &error, &reply, types,
                                   args...);
        std::string failure;
        // A failed call and an unreadable reply get different texts. Only a negative result from
        // read counts as failure, since sd-bus readers may return a positive number on success.
        if (r < 0)
            failure = std::string(member) + ": " + error_text(r, &error);
        else if ((r = read(reply)) < 0)
            failure = std::string("an unreadable answer to ") + member + ": " + std::strerror(-r);
        // The failure text was copied out above, so the reply and the error can be released on
        // every path. Unreferencing a null reply does nothing.
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (!failure.empty()) return std::unexpected(failure);
        return {};
    }
};

DbusMenuClient::DbusMenuClient(std::unique_ptr<State> state) : state_(std::move(state)) {}

DbusMenuClient::~DbusMenuClient() {
    // The thread must be joined before its connection is closed, as it may be in the middle of
    // processing or waiting on it. The join can take as long as one wait, 50 ms, plus any handler
    // still running.
    state_->serving.reset();
    sd_bus_flush_close_unref(state_->signals);
    sd_bus_flush_close_unref(state_->calls);
}

std::expected<std::unique_ptr<DbusMenuClient>, std::string> DbusMenuClient::connect(const std::string& bus_address,
                                                                                    std::string service,
                                                                                    std::string path) {
    auto state = std::make_unique<State>();
    state->service = std::move(service);
    state->path = std::move(path);
    auto calls = connect_to_bus(bus_address);
    if (!calls) return std::unexpected(calls.error());
    state->calls = *calls;
    auto signals = connect_to_bus(bus_address);
    if (!signals) {
        // State has no destructor that closes connections, so each early return closes those
        // opened so far.
        sd_bus_flush_close_unref(state->calls);
        return std::unexpected(signals.error());
    }
    state->signals = *signals;
    const char* s = state->service.c_str();
    const char* p = state->path.c_str();
    // The matches are in place once these calls return: no signal after them is missed.
    int r = sd_bus_match_signal(state->signals, nullptr, s, p, menu_interface, "LayoutUpdated", &State::on_layout,
                                state.get());
    if (r >= 0)
        r = sd_bus_match_signal(state->signals, nullptr, s, p, menu_interface, "ItemsPropertiesUpdated",
                                &State::on_properties, state.get());
    if (r < 0) {
        sd_bus_flush_close_unref(state->signals);
        sd_bus_flush_close_unref(state->calls);
        return std::unexpected(std::string("cannot hear the menu's signals: ") + std::strerror(-r));
    }
    // Started last: the matches above use the signals connection from this thread, which is no
    // longer allowed once the serving thread has it. Signals that arrive in between stay queued on
    // the connection until the thread processes them.
    state->serving.emplace(state->signals);
    return std::unique_ptr<DbusMenuClient>(new DbusMenuClient(std::move(state)));
}

std::expected<DbusMenuClient::Layout, std::string> DbusMenuClient::layout(std::int32_t parent, std::int32_t depth,
                                                                          const std::vector<std::string>& names) const {
    Layout layout;
    // A null-terminated array of pointers borrowed from names, which the append only reads despite
    // the const_cast. No names gives just the terminator, sent as an empty array.
    std::vector<char*> strv;
    for (const auto& name : names) strv.push_back(const_cast<char*>(name.c_str()));
    strv.push_back(nullptr);
    // sd_bus_call_method cannot take a string array: the call is built here.
    std::lock_guard lock(state_->call_mutex);
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // From here r carries the first failure forward: each building step runs only if the previous
    // ones succeeded. The chain below then tells apart a call that failed, a reply that could not
    // be read and a message that could not be built.
    int r = sd_bus_message_new_method_call(state_->calls, &call, state_->service.c_str(), state_->path.c_str(),
                                           menu_interface, "GetLayout");
    if (r >= 0) r = sd_bus_message_append(call, "ii", parent, depth);
    if (r >= 0) r = sd_bus_message_append_strv(call, strv.data());
    std::string failure;
    if (r >= 0 && (r = sd_bus_call(state_->calls, call, 0, &error, &reply)) < 0)
        failure = "GetLayout: " + error_text(r, &error);
    else if (r >= 0 && ((r = sd_bus_message_read(reply, "u", &layout.revision)) < 0 ||
                        (r = read_item(reply, layout.root)) < 0))
        failure = std::string("an unreadable layout: ") + std::strerror(-r);
    else if (r < 0)
        failure = std::string("cannot call GetLayout: ") + std::strerror(-r);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    if (!failure.empty()) return std::unexpected(failure);
    return layout;
}

std::expected<std::vector<std::pair<std::int32_t, DbusMenuClient::Properties>>, std::string>
DbusMenuClient::group_properties(const std::vector<std::int32_t>& ids, const std::vector<std::string>& names) const {
    std::vector<char*> strv;
    for (const auto& name : names) strv.push_back(const_cast<char*>(name.c_str()));
    strv.push_back(nullptr);
    std::lock_guard lock(state_->call_mutex);
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::vector<std::pair<std::int32_t, Properties>> out;
    int r = sd_bus_message_new_method_call(state_->calls, &call, state_->service.c_str(), state_->path.c_str(),
                                           menu_interface, "GetGroupProperties");
    // The length is in bytes, not elements: three ids are passed as 12.
    if (r >= 0) r = sd_bus_message_append_array(call, 'i', ids.data(), ids.size() * sizeof(std::int32_t));
    if (r >= 0) r = sd_bus_message_append_strv(call, strv.data());
    std::string failure;
    if (r >= 0 && (r = sd_bus_call(state_->calls, call, 0, &error, &reply)) < 0)
        failure = "GetGroupProperties: " + error_text(r, &error);
    else if (r >= 0 && (r = read_item_properties(reply, out)) < 0)
        failure = std::string("unreadable properties: ") + std::strerror(-r);
    else if (r < 0)
        failure = std::string("cannot call GetGroupProperties: ") + std::strerror(-r);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    if (!failure.empty()) return std::unexpected(failure);
    return out;
}

std::expected<DbusMenuClient::Value, std::string> DbusMenuClient::property(std::int32_t id,
                                                                          const std::string& name) const {
    Value value;
    // The lambda runs before call returns, while the reply is alive, so capturing the local value
    // by reference is sound and nothing in value points into the reply afterwards.
    auto done = state_->call(
        menu_interface, "GetProperty", [&](sd_bus_message* reply) { return read_variant(reply, value); }, "is", id,
        name.c_str());
    if (!done) return std::unexpected(done.error());
    return value;
}

std::expected<DbusMenuClient::Value, std::string> DbusMenuClient::menu_property(const std::string& name) const {
    Value value;
    // Uses the standard properties interface of the same object, so the menu's interface travels
    // as the first argument and the property name as the second.
    auto done = state_->call(
        "org.freedesktop.DBus.Properties", "Get", [&](sd_bus_message* reply) { return read_variant(reply, value); },
        "ss", menu_interface, name.c_str());
    if (!done) return std::unexpected(done.error());
    return value;
}

std::expected<void, std::string> DbusMenuClient::event(std::int32_t id, const std::string& kind) const {
    // The variant in "isvu" takes two arguments, its content type "i" and the value 0, so four
    // letters consume five arguments. The last is unsigned to match "u". The reply's contents are
    // ignored, but an error reply is still reported.
    return state_->call(
        menu_interface, "Event", [](sd_bus_message*) { return 0; }, "isvu", id, kind.c_str(), "i", 0, 0u);
}

std::expected<std::vector<std::int32_t>, std::string> DbusMenuClient::click_group(
    const std::vector<std::int32_t>& ids) const {
    std::lock_guard lock(state_->call_mutex);
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::vector<std::int32_t> unknown;
    int r = sd_bus_message_new_method_call(state_->calls, &call, state_->service.c_str(), state_->path.c_str(),
                                           menu_interface, "EventGroup");
    if (r >= 0) r = sd_bus_message_open_container(call, 'a', "(isvu)");
    // After a failed append the remaining ids are passed over, and r keeps the first error for the
    // text below.
    for (auto id : ids)
        if (r >= 0) r = sd_bus_message_append(call, "(isvu)", id, "clicked", "i", 0, 0u);
    if (r >= 0) r = sd_bus_message_close_container(call);
    std::string failure;
    if (r >= 0 && (r = sd_bus_call(state_->calls, call, 0, &error, &reply)) < 0) {
        failure = "EventGroup: " + error_text(r, &error);
    } else if (r >= 0) {
        const void* data = nullptr;
        std::size_t size = 0;
        // The array is handed out as a block inside the reply, with its size in bytes: 8 bytes
        // make two ids. They are copied before the reply is released, and an empty array leaves
        // the result empty.
        if ((r = sd_bus_message_read_array(reply, 'i', &data, &size)) < 0)
            failure = std::string("an unreadable answer to EventGroup: ") + std::strerror(-r);
        else
            unknown.assign(static_cast<const std::int32_t*>(data),
                           static_cast<const std::int32_t*>(data) + size / sizeof(std::int32_t));
    } else {
        failure = std::string("cannot call EventGroup: ") + std::strerror(-r);
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
    if (!failure.empty()) return std::unexpected(failure);
    return unknown;
}

std::expected<bool, std::string> DbusMenuClient::about_to_show(std::int32_t id) const {
    // An int because sd-bus stores a "b" through an int pointer.
    int needed = 0;
    auto done = state_->call(
        menu_interface, "AboutToShow", [&](sd_bus_message* reply) { return sd_bus_message_read(reply, "b", &needed); },
        "i", id);
    if (!done) return std::unexpected(done.error());
    return needed != 0;
}

// Returns a copy, so the caller can go through it while the serving thread goes on appending.
std::vector<DbusMenuClient::LayoutUpdated> DbusMenuClient::layout_updates() const {
    std::lock_guard lock(state_->mutex);
    return state_->layouts;
}

std::vector<DbusMenuClient::PropertiesUpdated> DbusMenuClient::property_updates() const {
    std::lock_guard lock(state_->mutex);
    return state_->properties;
}

// The counts are totals since connect, not additional signals, because the lists are never
// emptied. After two layout signals, waiting for the next one means asking for 3. Returns at once
// if both totals are already reached, and false if the timeout passes first. The lock is released
// during the wait, which lets the handlers append.
bool DbusMenuClient::wait_for_signals(std::size_t layouts, std::size_t properties,
                                      std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] {
        return state_->layouts.size() >= layouts && state_->properties.size() >= properties;
    });
}

std::string label_of(const DbusMenuClient::Item& item) {
    auto found = item.properties.find("label");
    if (found == item.properties.end()) return {};
    // Null when the label holds something other than a string, which gives "" just as a missing
    // label does.
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : std::string();
}

}  // namespace quorvanta::testing
