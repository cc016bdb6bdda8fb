/*
 * Finds the top-level X windows that belong to the engine's process and holds their properties to
 * what the matching WindowOptions entry says. One thread owns nearly all the state: it waits for X
 * events, and public calls reach it as queued commands announced by a client message to a private
 * window. A new window goes from watched to unclaimed once it is recognised as the engine's, then
 * to a slot in kept, paired with entries in order of arrival. From then on property changes are
 * answered by enforce(), and map events by state requests or a withdrawal.
 */
#include "x11/window_keeper.hpp"

#include "x11/window_properties.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace casement::x11 {

namespace {

// XCB hands out replies, events and errors as malloc'd blocks that the caller must free.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// A property as raw bytes with its type and format. Equality covers all three, so the right text
// under the wrong type still counts as different and is rewritten.
struct Property {
    xcb_atom_t type = XCB_NONE;
    std::uint8_t format = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Property&) const = default;

    // Gives the 32-bit items, or an empty list for any other format, so callers need no format
    // check of their own. XCB packs these items in 4 bytes each: 20 bytes give 5 values.
    std::vector<std::uint32_t> longs() const {
        std::vector<std::uint32_t> out(format == 32 ? bytes.size() / 4 : 0);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }
};

Property text_property(xcb_atom_t type, const std::string& text) {
    return {type, 8, std::vector<std::uint8_t>(text.begin(), text.end())};
}

// The range must be contiguous with 4-byte items, because its memory is copied as it stands.
template <typename Range>
Property long_property(xcb_atom_t type, const Range& values) {
    Property p{type, 32, {}};
    p.bytes.resize(std::size(values) * 4);
    if (!p.bytes.empty()) std::memcpy(p.bytes.data(), std::data(values), p.bytes.size());
    return p;
}

// Decides the type of the old-style title: ASCII bytes read the same as STRING and as UTF-8, while
// a title such as "Café" holds bytes above 0x7F and has to be marked UTF8_STRING.
bool is_ascii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
}

// EWMH: _NET_WM_STATE_ADD, and the source indications of a request.
constexpr std::uint32_t state_add = 1;
constexpr std::uint32_t from_application = 1;
// Used for activation, because window managers may refuse to let an application raise itself but
// tend to follow a user's request.
constexpr std::uint32_t from_user = 2;
constexpr std::uint32_t all_desktops = 0xFFFFFFFF;

}  // namespace

// Everything the keeper's thread works on. The mutex guards the command queue and windows_added;
// the fields further down have no lock and must be reached through post().
struct WindowKeeper::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t wake_window = XCB_NONE;
    std::string window_class;
    std::thread thread;

    std::mutex mutex;
    std::deque<std::function<void()>> commands;  // from other threads, run on the keeper's
    // Counts the numbers handed out, which can run ahead of entries while commands are still
    // queued.
    std::size_t windows_added = 0;

    // From here on: the keeper's thread only.
    bool stopping = false;
    bool show_when_kept = false;  // a show asked for before the first window was found
    // Stays -1 until set_engine() runs; until then no window is recognised and new ones collect in
    // watched.
    pid_t engine = -1;
    // Grows together with kept and sized_before_kept, so one number indexes all three.
    std::vector<WindowOptions> entries;
    struct Kept {
        xcb_window_t id = XCB_NONE;
        // Follows the map and unmap notifications, not the requests sent.
        bool mapped = false;
        bool sized = false;
        bool hidden = false;          // keep it withdrawn until shown
        bool activate_when_mapped = false;
        std::uint32_t sized_width = 0, sized_height = 0;
        Extra extra;
    };
    std::vector<std::optional<Kept>> kept;  // by entry number
    std::vector<bool> sized_before_kept;    // the view was sized before its window was found
    std::vector<xcb_window_t> unclaimed;    // the engine's windows not matched yet, in order
    std::vector<xcb_window_t> watched;      // new top-level windows not yet known to be the engine's
    std::map<std::string, xcb_atom_t> atoms;

    // The thread uses this connection, so it must have been joined, or never started, by the time
    // this runs.
    ~State() {
        if (connection) xcb_disconnect(connection);
    }

    // Each name costs one round trip to the server, after which the cache answers. A failed lookup
    // is cached too, as XCB_NONE.
    xcb_atom_t atom(const std::string& name) {
        if (auto found = atoms.find(name); found != atoms.end()) return found->second;
        auto answer = reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
        xcb_atom_t value = answer ? answer->atom : XCB_NONE;
        atoms.emplace(name, value);
        return value;
    }

    // Returns nothing when the request fails or the window lacks the property. The limit of 1 <<
    // 22 units is 16 MiB.
    std::optional<Property> get(xcb_window_t window, xcb_atom_t property) {
        // Lengths are in 32-bit units: room for icons of several sizes.
        auto answer = reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 22),
            nullptr));
        if (!answer || answer->type == XCB_NONE) return std::nullopt;
        const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(answer.get()));
        const int length = xcb_get_property_value_length(answer.get());
        return Property{answer->type, answer->format, std::vector<std::uint8_t>(data, data + length)};
    }

    void put(xcb_window_t window, xcb_atom_t property, const Property& value) {
        // The server counts items, not bytes: 12 bytes at format 32 are 3 units, at format 8 they
        // are 12.
        const auto units = static_cast<std::uint32_t>(value.bytes.size() / (value.format / 8));
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, value.type, value.format, units,
                            value.bytes.data());
    }

    // --- Commands from other threads -------------------------------------

    void post(std::function<void()> command) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        // An event to our own window wakes the thread out of its wait.
        xcb_client_message_event_t wake{};
        wake.response_type = XCB_CLIENT_MESSAGE;
        wake.format = 32;
        wake.window = wake_window;
        wake.type = XCB_ATOM_NOTICE;
        // With an empty event mask the server delivers the event to the client that created the
        // window, which is this connection, so the window needs no event selection.
        xcb_send_event(connection, 0, wake_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&wake));
        xcb_flush(connection);
    }

    void run_commands() {
        std::deque<std::function<void()>> now;
        {
            // The queue is swapped out so that commands run without the lock and may post again.
            // Commands from several posts can run in one go; the wake-ups left over then find an
            // empty queue.
            std::lock_guard lock(mutex);
            now.swap(commands);
        }
        for (auto& command : now) command();
    }

    // --- The thread -------------------------------------------------------

    void run() {
        // stopping is set by a command run inside handle(), so the loop sees it right after that
        // event.
        while (!stopping) {
            auto event = reply(xcb_wait_for_event(connection));
            if (!event) return;  // the display is gone; so is the engine's window
            handle(event.get());
            xcb_flush(connection);
        }
    }

    void handle(xcb_generic_event_t* event) {
        // The top bit marks events sent by a client, such as the keeper's own wake-up, and is
        // masked off so that they land in the same cases.
        switch (event->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->window == wake_window) run_commands();
                break;
            }
            case XCB_CREATE_NOTIFY: {
                auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                // Override-redirect windows, typically menus and tooltips, bypass the window
                // manager and are not worth watching.
                if (created->parent != root || created->override_redirect) break;
                // Events are selected on the window itself because a window manager may reparent
                // it into a frame, after which the root no longer reports its mapping or
                // destruction.
                const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(connection, created->window, XCB_CW_EVENT_MASK, &mask);
                watched.push_back(created->window);
                // Checked only after events are selected: a property set earlier is read now, and
                // one set later arrives as a notification.
                consider(created->window);
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                auto* changed = reinterpret_cast<xcb_property_notify_event_t*>(event);
                // A kept window has the changed property put right. One still being watched is
                // looked at again when a property that is_engines() reads has changed, since the
                // engine sets them one at a time.
                if (auto number = kept_number(changed->window)) {
                    enforce(*number, changed->atom);
                } else if (std::ranges::find(watched, changed->window) != watched.end() &&
                           (changed->atom == atom("_NET_WM_PID") || changed->atom == XCB_ATOM_WM_CLASS ||
                            changed->atom == atom("WM_PROTOCOLS"))) {
                    consider(changed->window);
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // Each window's own notification; the root's copy is skipped.
                if (mapped->event != mapped->window) break;
                if (auto number = kept_number(mapped->window)) on_mapped(*number);
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                auto* unmapped = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
                // This also drops the synthetic notice that withdraw() sends, which comes back
                // through the root.
                if (unmapped->event != unmapped->window) break;
                if (auto number = kept_number(unmapped->window)) kept[*number]->mapped = false;
                break;
            }
            // Can arrive twice, from the window and from the root; the second finds nothing left
            // to clear. The slot stays filled with an id of XCB_NONE, so match() does not give its
            // entry to another window.
            case XCB_DESTROY_NOTIFY: {
                auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                std::erase(watched, destroyed->window);
                std::erase(unclaimed, destroyed->window);
                if (auto number = kept_number(destroyed->window)) kept[*number]->id = XCB_NONE;
                break;
            }
            default: break;  // errors of requests on windows that went away, and the like
        }
    }

    std::optional<std::size_t> kept_number(xcb_window_t window) const {
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (kept[i] && kept[i]->id == window && window != XCB_NONE) return i;
        return std::nullopt;
    }

    // --- Finding the engine's windows ----------------------------------------

    bool is_engines(xcb_window_t window) {
        if (engine <= 0) return false;
        auto pid = get(window, atom("_NET_WM_PID"));
        auto pids = pid ? pid->longs() : std::vector<std::uint32_t>();
        if (pids.size() != 1 || static_cast<pid_t>(pids[0]) != engine) return false;
        if (!window_class.empty()) {
            // WM_CLASS: instance NUL class NUL.
            auto names = get(window, XCB_ATOM_WM_CLASS);
            if (!names) return false;
            std::string both(names->bytes.begin(), names->bytes.end());
            auto instance_end = both.find('\0');
            if (instance_end == std::string::npos) return false;
            // For the bytes "app", NUL, "Main", NUL the first NUL is at 3, so the text from 4 on
            // is taken and cut at the next NUL, which leaves "Main".
            std::string name = both.substr(instance_end + 1);
            if (auto end = name.find('\0'); end != std::string::npos) name.resize(end);
            if (name != window_class) return false;
        }
        // Its real windows take part in the close protocol; helper windows do not.
        auto protocols = get(window, atom("WM_PROTOCOLS"));
        auto list = protocols ? protocols->longs() : std::vector<std::uint32_t>();
        if (std::ranges::find(list, atom("WM_DELETE_WINDOW")) == list.end()) return false;
        auto attributes = reply(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, window), nullptr));
        return attributes && !attributes->override_redirect && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
    }

    // Leaving watched makes recognition a one-time step, so a window cannot be queued for matching
    // twice.
    void consider(xcb_window_t window) {
        if (!is_engines(window)) return;
        std::erase(watched, window);
        unclaimed.push_back(window);
        match();
    }

    // Pairs the oldest unclaimed window with the lowest free entry. Either side may come first:
    // add_window() and consider() both call this, and whatever lacks a partner stays put. With
    // entries 0 and 1 and a single window, entry 0 gets it and entry 1 waits.
    void match() {
        for (std::size_t number = 0; number < entries.size() && !unclaimed.empty(); ++number) {
            if (kept[number]) continue;
            keep(number, unclaimed.front());
            unclaimed.erase(unclaimed.begin());
        }
    }

    // --- Keeping a window as its entry says --------------------------------

    std::vector<xcb_atom_t> owned_properties() {
        return {XCB_ATOM_WM_NAME,      XCB_ATOM_WM_ICON_NAME, atom("_NET_WM_NAME"),      atom("_NET_WM_ICON_NAME"),
                atom("_NET_WM_ICON"),  XCB_ATOM_WM_HINTS,     atom("_MOTIF_WM_HINTS"),   atom("_GTK_THEME_VARIANT"),
                XCB_ATOM_WM_NORMAL_HINTS};
    }

    // What the property should hold, given what it holds; nothing when it is
    // not ours to set (yet).
    std::optional<Property> wanted(std::size_t number, xcb_atom_t property, const std::optional<Property>& current) {
        const auto& entry = entries[number];
        const auto& window = *kept[number];
        const xcb_atom_t utf8 = atom("UTF8_STRING");
        if (property == XCB_ATOM_WM_NAME || property == XCB_ATOM_WM_ICON_NAME)
            return text_property(is_ascii(entry.title) ? xcb_atom_t{XCB_ATOM_STRING} : utf8, entry.title);
        if (property == atom("_NET_WM_NAME") || property == atom("_NET_WM_ICON_NAME"))
            return text_property(utf8, entry.title);
        if (property == atom("_NET_WM_ICON")) {
            // Without icons of its own the entry leaves the engine's icon alone.
            if (entry.icons.empty()) return std::nullopt;
            return long_property(XCB_ATOM_CARDINAL, net_wm_icon(entry.icons));
        }
        if (property == XCB_ATOM_WM_HINTS) {
            // The engine's present values are passed in, so the new hints are worked out with them
            // at hand.
            auto engine_hints = current ? current->longs() : std::vector<std::uint32_t>();
            return long_property(XCB_ATOM_WM_HINTS, wm_hints(entry, engine_hints));
        }
        if (property == atom("_MOTIF_WM_HINTS")) return long_property(atom("_MOTIF_WM_HINTS"), motif_hints(entry));
        if (property == atom("_GTK_THEME_VARIANT")) {
            auto variant = theme_variant(entry);
            if (!variant) return std::nullopt;
            return text_property(utf8, *variant);
        }
        if (property == XCB_ATOM_WM_NORMAL_HINTS) {
            // Only once the engine has sized the window: limits set earlier
            // would stop it reaching the entry's size.
            if (!window.sized) return std::nullopt;
            auto engine_hints = current ? current->longs() : std::vector<std::uint32_t>();
            return long_property(XCB_ATOM_WM_SIZE_HINTS,
                                 size_hints(entry, engine_hints, window.extra, window.sized_width, window.sized_height));
        }
        return std::nullopt;
    }

    // Writes the property only when it differs from what it should be, so our
    // own write, seen again, ends here: no loop of writes.
    void enforce(std::size_t number, xcb_atom_t property) {
        auto& window = *kept[number];
        if (window.id == XCB_NONE) return;
        auto owned = owned_properties();
        if (std::ranges::find(owned, property) == owned.end()) return;
        auto current = get(window.id, property);
        auto value = wanted(number, property, current);
        if (value && current != value) put(window.id, property, *value);
    }

    // Takes the window over. Properties are written first, then a size report that came early is
    // replayed, and mapping is handled last, so that the hidden and activation flags are already
    // settled when on_mapped() reads them.
    void keep(std::size_t number, xcb_window_t id) {
        kept[number] = Kept{};
        auto& window = *kept[number];
        window.id = id;
        window.hidden = !entries[number].visible;
        if (number == 0 && show_when_kept) {
            window.hidden = false;
            window.activate_when_mapped = true;
        }
        for (auto property : owned_properties()) enforce(number, property);
        if (sized_before_kept[number]) sized(number);
        // The window may have been mapped before it was recognised, in which case its MapNotify
        // has passed and is made up for here.
        auto attributes = reply(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, id), nullptr));
        if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED) on_mapped(number);
    }

    // The message names the window it is about but goes to the root, where these two masks bring
    // it to the window manager.
    void send_to_root(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }

    // Can run more than once for a window, as a MapNotify may follow the call from keep(). Adding
    // a state again changes nothing, and the activation flag is cleared on first use.
    void on_mapped(std::size_t number) {
        auto& window = *kept[number];
        window.mapped = true;
        if (window.hidden) return withdraw(window);
        // Once mapped, states are the window manager's: they are asked for.
        for (const auto& state : wanted_states(entries[number]))
            send_to_root(window.id, atom("_NET_WM_STATE"), {state_add, atom(state), 0, from_application, 0});
        if (entries[number].visible_on_all_workspaces)
            send_to_root(window.id, atom("_NET_WM_DESKTOP"), {all_desktops, from_application, 0, 0, 0});
        if (window.activate_when_mapped) {
            window.activate_when_mapped = false;
            activate(window);
        }
    }

    // ICCCM 4.1.4: unmap, and tell the window manager with a synthetic UnmapNotify.
    void withdraw(Kept& window) {
        xcb_unmap_window(connection, window.id);
        // A real UnmapNotify does not occur if the window manager has already unmapped the window,
        // as with a minimised one, so the synthetic notice carries the request to withdraw.
        xcb_unmap_notify_event_t notice{};
        notice.response_type = XCB_UNMAP_NOTIFY;
        notice.event = root;
        notice.window = window.id;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&notice));
    }

    void activate(const Kept& window) {
        send_to_root(window.id, atom("_NET_ACTIVE_WINDOW"), {from_user, XCB_CURRENT_TIME, XCB_NONE, 0, 0});
    }

    // Measures the window once the view has its size, which allows the size limits to be written.
    // With an entry of 800 by 600 and a window of 800 by 640, extra becomes 0 by 40 and the
    // recorded size 800 by 640; a window still at 780 wide is recorded as 800.
    void sized(std::size_t number) {
        if (number >= kept.size()) return;
        if (!kept[number]) {
            // On a busy machine the view can be ready before its window is found.
            sized_before_kept[number] = true;
            return;
        }
        if (kept[number]->id == XCB_NONE) return;
        auto& window = *kept[number];
        auto geometry = reply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window.id), nullptr));
        if (!geometry) return;
        const auto& entry = entries[number];
        window.sized = true;
        // Never less than the entry's size: a window manager may still be
        // applying a frame change when the view reports it sized.
        window.sized_width = std::max<std::uint32_t>(geometry->width, static_cast<std::uint32_t>(std::ceil(entry.width)));
        window.sized_height =
            std::max<std::uint32_t>(geometry->height, static_cast<std::uint32_t>(std::ceil(entry.height)));
        // The engine's bars (an info bar, say) sit inside the client window.
        auto beyond = [](std::uint32_t have, double want) {
            // The comparison keeps a negative difference from being converted to an unsigned
            // number; fractions are dropped.
            return have > want ? static_cast<std::uint32_t>(have - want) : 0u;
        };
        window.extra = {beyond(geometry->width, entry.width), beyond(geometry->height, entry.height)};
        enforce(number, XCB_ATOM_WM_NORMAL_HINTS);
    }

    // A window not found yet has the request remembered for keep(). One that is unmapped is mapped
    // first and activated from on_mapped(), since activation is for a window the window manager
    // already handles.
    void show_first() {
        if (kept.empty() || !kept.front() || kept.front()->id == XCB_NONE) {
            show_when_kept = true;
            return;
        }
        auto& window = *kept.front();
        window.hidden = false;
        if (window.mapped) return activate(window);
        window.activate_when_mapped = true;
        xcb_map_window(connection, window.id);
    }
};

WindowKeeper::WindowKeeper(std::unique_ptr<State> state) : state_(std::move(state)) {}

WindowKeeper::~WindowKeeper() {
    // The flag is set through the queue, so commands posted earlier still run, and the join makes
    // sure the thread has let go of the state before it is freed.
    state_->post([state = state_.get()] { state->stopping = true; });
    if (state_->thread.joinable()) state_->thread.join();
}

// On an early failure the State closes the connection as it goes, and the thread has not been
// started yet.
Result<std::unique_ptr<WindowKeeper>> WindowKeeper::start(std::string window_class) {
    auto state = std::make_unique<State>();
    int screen_number = 0;
    state->connection = xcb_connect(nullptr, &screen_number);
    // xcb_connect() does not return null on failure, so the error has to be asked for.
    if (xcb_connection_has_error(state->connection))
        return fail("cannot connect to the X display (DISPLAY, XAUTHORITY)");
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(state->connection));
    // The display name picks the screen: ":0.1" gives 1, and the iterator moves one step.
    for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return fail("the X display has no screen " + std::to_string(screen_number));
    state->root = screens.data->root;
    state->window_class = std::move(window_class);

    // New top-level windows are reported from now on, before the engine starts.
    const std::uint32_t root_mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked form waits for the server's answer, so a refusal shows up here and not as an
    // event later.
    if (auto error = reply(xcb_request_check(
            state->connection,
            xcb_change_window_attributes_checked(state->connection, state->root, XCB_CW_EVENT_MASK, &root_mask))))
        return fail("cannot watch the X display's windows");
    state->wake_window = xcb_generate_id(state->connection);
    xcb_create_window(state->connection, XCB_COPY_FROM_PARENT, state->wake_window, state->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(state->connection);
    // Started last, because the thread reads the root, the class name and the wake window without
    // a lock.
    state->thread = std::thread([raw = state.get()] { raw->run(); });
    return std::unique_ptr<WindowKeeper>(new WindowKeeper(std::move(state)));
}

void WindowKeeper::set_engine(pid_t browser_pid) {
    state_->post([state = state_.get(), browser_pid] {
        state->engine = browser_pid;
        // Goes through a copy, as consider() erases from watched. This picks up windows that
        // appeared before the process id was known.
        for (auto window : std::vector(state->watched)) state->consider(window);
    });
}

// The number is returned without waiting for the thread. It is the entry's index as long as calls
// do not overlap, since the entry is appended later by the queued command.
std::size_t WindowKeeper::add_window(WindowOptions window) {
    std::size_t number = 0;
    {
        std::lock_guard lock(state_->mutex);
        number = state_->windows_added++;
    }
    state_->post([state = state_.get(), window = std::move(window)]() mutable {
        state->entries.push_back(std::move(window));
        state->kept.emplace_back();
        state->sized_before_kept.push_back(false);
        state->match();
    });
    return number;
}

void WindowKeeper::window_sized(std::size_t number) {
    state_->post([state = state_.get(), number] { state->sized(number); });
}

void WindowKeeper::show_first() {
    state_->post([state = state_.get()] { state->show_first(); });
}

}  // namespace casement::x11
