// The keeper's thread: commands from other threads, the display's events
// handed to the finder and to the kept windows, and entries matched to the
// engine's windows in the order both were made.
#include "x11/window_keeper.hpp"

#include "x11/connection.hpp"
#include "x11/engine_windows.hpp"
#include "x11/kept_window.hpp"
#include "x11/key_grabs.hpp"
#include "x11/live_reading.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace casement::x11 {

struct WindowKeeper::State {
    State(std::unique_ptr<Connection> display, std::string window_class, bool close_tools, ChangeObserver changed)
        : connection(std::move(display)), engine_windows(*connection, std::move(window_class)),
          close_tool_windows(close_tools), on_change(std::move(changed)) {}

    struct Entry {
        WindowOptions options;
        std::optional<KeptWindow> window;  // once one of the engine's windows is claimed for it
        bool sized_before_found = false;   // on a busy machine the view can be ready first
        bool opened_by_page = false;       // a page's popup
        std::optional<AppMenuAddress> app_menu;
        std::vector<Accelerator> accelerators;
        std::function<void(std::size_t)> on_accelerator;
        std::vector<Grab> grabbed;  // on the window now
        std::vector<std::function<void(std::uint32_t)>> when_kept;
    };

    std::unique_ptr<Connection> connection;
    std::thread thread;

    std::mutex mutex;
    std::deque<std::function<void()>> commands;  // from other threads, run on the keeper's
    // Counts the numbers handed out, which can run ahead of entries while commands are still
    // queued.
    std::size_t windows_added = 0;

    // From here on: the keeper's thread only.
    EngineWindows engine_windows;
    const bool close_tool_windows;
    const ChangeObserver on_change;
    bool stopping = false;
    bool show_when_kept = false;  // a show asked for before the first window was found
    std::deque<Entry> entries;    // by number; a deque, since kept windows refer to their entry's options
    std::vector<xcb_window_t> loose_dialogs;  // the engine's dialogs waiting for the main window
    std::optional<KeyboardMap> keyboard;      // read when a chord is first taken

    // The kept windows' latest readings and ids, by number; none once gone. Any thread reads them.
    mutable std::mutex facts_mutex;
    std::map<std::size_t, std::optional<WindowFacts>> facts;
    std::map<std::size_t, xcb_window_t> ids;

    void refresh(std::size_t number) {
        auto& entry = entries[number];
        std::optional<WindowFacts> now;
        if (entry.window && !entry.window->gone())
            now = x11::window_facts(x11::read_window(*connection, entry.window->id()), entry.options);
        std::optional<WindowFacts> before;
        {
            std::lock_guard lock(facts_mutex);
            auto& held = facts[number];
            before = std::exchange(held, now);
        }
        if (on_change && before && now && *before != *now) on_change(number, *before, *now);
    }

    void refresh(xcb_window_t id) {
        for (std::size_t number = 0; number < entries.size(); ++number)
            if (entries[number].window && entries[number].window->is(id)) refresh(number);
    }

    void refresh_all() {
        for (std::size_t number = 0; number < entries.size(); ++number)
            if (entries[number].window) refresh(number);
    }

    bool changes_facts(xcb_atom_t property) {
        return property == connection->atom("_NET_WM_STATE") || property == connection->atom("_NET_FRAME_EXTENTS") ||
               property == connection->atom("WM_STATE");
    }

    // --- Commands from other threads -------------------------------------

    void post(std::function<void()> command) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(std::move(command));
        }
        connection->wake();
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
        while (!stopping) {
            auto event = connection->wait_for_event();
            if (!event) return;  // the display is gone; so is the engine's window
            handle(event.get());
            connection->flush();
        }
    }

    void handle(xcb_generic_event_t* event) {
        switch (event->response_type & 0x7f) {
            case XCB_CLIENT_MESSAGE: {
                if (connection->is_wake(*reinterpret_cast<xcb_client_message_event_t*>(event))) run_commands();
                break;
            }
            case XCB_CREATE_NOTIFY: {
                const auto& created = *reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (engine_windows.created(created))
                    claim();
                // A window the engine mapped before the watch began sends no
                // MapNotify of its own; the watch goes out before this asks.
                else if (engine_windows.is_shown(created.window))
                    place_unkept(created.window);
                break;
            }
            case XCB_PROPERTY_NOTIFY: {
                auto* changed = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (auto* window = kept(changed->window)) {
                    window->property_changed(changed->atom);
                    if (changes_facts(changed->atom)) refresh(changed->window);
                } else if (changed->window == connection->root()) {
                    if (changed->atom == connection->atom("_NET_ACTIVE_WINDOW")) refresh_all();
                } else if (engine_windows.property_changed(*changed)) {
                    claim();
                }
                break;
            }
            case XCB_MAP_NOTIFY: {
                auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // Each window's own notification; the root's copy is skipped.
                if (mapped->event != mapped->window) break;
                if (auto* window = kept(mapped->window)) {
                    window->mapped();
                    refresh(mapped->window);
                } else {
                    place_unkept(mapped->window);
                }
                break;
            }
            case XCB_UNMAP_NOTIFY: {
                auto* unmapped = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
                if (unmapped->event != unmapped->window) break;
                if (auto* window = kept(unmapped->window)) {
                    window->unmapped();
                    refresh(unmapped->window);
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                // Moved or resized, by the engine or the window manager (which
                // tells of a move of its frame with a synthetic one, ICCCM 4.1.5).
                auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (configured->event == configured->window && kept(configured->window)) refresh(configured->window);
                break;
            }
            case XCB_DESTROY_NOTIFY: {
                auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
                engine_windows.destroyed(destroyed->window);
                std::erase(loose_dialogs, destroyed->window);
                for (std::size_t number = 0; number < entries.size(); ++number)
                    if (entries[number].window && entries[number].window->is(destroyed->window)) {
                        entries[number].window->destroyed();
                        entries[number].grabbed.clear();  // the server let go of them with the window
                        {
                            std::lock_guard lock(facts_mutex);
                            ids.erase(number);
                        }
                        refresh(number);
                    }
                break;
            }
            case XCB_KEY_PRESS: {
                // Only the grabs send presses here, to the window they took them on.
                const auto& press = *reinterpret_cast<xcb_key_press_event_t*>(event);
                for (auto& entry : entries)
                    if (entry.window && entry.window->is(press.event) && keyboard && entry.on_accelerator)
                        if (auto chord = pressed(entry.grabbed, press.detail, press.state, *keyboard))
                            entry.on_accelerator(*chord);
                break;
            }
            case XCB_MAPPING_NOTIFY: {
                // Another layout, or keys moved: the chords are other keycodes now.
                const auto& mapping = *reinterpret_cast<xcb_mapping_notify_event_t*>(event);
                if (mapping.request == XCB_MAPPING_POINTER || !keyboard) break;
                keyboard.reset();
                for (auto& entry : entries) take_chords(entry);
                break;
            }
            default: break;  // errors of requests on windows that went away, and the like
        }
    }

    // A mapped window of the engine's that no entry keeps. Windows that show
    // no page, and tabbed browser windows no program window was waiting for
    // (a page's new tab that got past the page scripts), are closed; the
    // engine's own dialogs are tied to the main window, so that the window
    // manager keeps them above it.
    void place_unkept(xcb_window_t window) {
        if (close_tool_windows && (engine_windows.is_tool_window(window) || engine_windows.is_tabbed(window))) {
            connection->ask_to_close(window);
            return;
        }
        if (!engine_windows.is_loose_dialog(window)) return;
        if (std::ranges::find(loose_dialogs, window) == loose_dialogs.end()) loose_dialogs.push_back(window);
        tie_loose_dialogs();
    }

    // Until the main window is kept (a dialog about the profile comes before
    // it), they wait.
    void tie_loose_dialogs() {
        if (entries.empty() || !entries.front().window || entries.front().window->gone()) return;
        const auto owner = entries.front().window->id();
        for (auto dialog : loose_dialogs)
            connection->put(dialog, XCB_ATOM_WM_TRANSIENT_FOR, long_property(XCB_ATOM_WINDOW, std::array{owner}));
        loose_dialogs.clear();
    }

    KeptWindow* kept(xcb_window_t id) {
        for (auto& entry : entries)
            if (entry.window && entry.window->is(id)) return &*entry.window;
        return nullptr;
    }

    // --- Entries and the engine's windows -----------------------------------

    // Each entry without a window gets the oldest found one.
    void claim() {
        for (std::size_t number = 0; number < entries.size(); ++number) {
            if (entries[number].window) continue;
            auto id = engine_windows.claim_next();
            if (!id) return;
            keep(number, *id);
        }
    }

    void keep(std::size_t number, xcb_window_t id) {
        auto& entry = entries[number];
        entry.window.emplace(*connection, entry.options, id, number == 0 && show_when_kept);
        // A page's popup opened as a tabbed window is a browser window, whatever showed it.
        if (entry.opened_by_page && close_tool_windows && engine_windows.is_tabbed(id)) connection->ask_to_close(id);
        if (entry.sized_before_found) entry.window->sized();
        entry.window->check_mapped();
        {
            std::lock_guard lock(facts_mutex);
            ids[number] = id;
        }
        refresh(number);
        if (number == 0) tie_loose_dialogs();
        if (entry.app_menu) show_app_menu(entry);
        take_chords(entry);
        for (auto& kept : std::exchange(entry.when_kept, {})) kept(id);
    }

    // --- Menus on the window ------------------------------------------------

    void show_app_menu(Entry& entry) {
        if (!entry.window || entry.window->gone()) return;
        const auto id = entry.window->id();
        const auto service = connection->atom("_KDE_NET_WM_APPMENU_SERVICE_NAME");
        const auto path = connection->atom("_KDE_NET_WM_APPMENU_OBJECT_PATH");
        if (!entry.app_menu) {
            connection->remove(id, service);
            connection->remove(id, path);
            return;
        }
        connection->put(id, service, text_property(XCB_ATOM_STRING, entry.app_menu->service));
        connection->put(id, path, text_property(XCB_ATOM_STRING, entry.app_menu->object_path));
    }

    // Only the keys that change are grabbed or let go, new ones first: a
    // chord kept through a change of menu or keyboard map is never free for a
    // moment (the first XTest press alone changes the map).
    void take_chords(Entry& entry) {
        if (!entry.window || entry.window->gone()) return;
        std::vector<Grab> next;
        if (!entry.accelerators.empty()) {
            if (!keyboard) keyboard = read_keyboard_map(*connection);
            next = grabs_for(entry.accelerators, *keyboard);
        }
        const auto [taken, freed] = grab_changes(entry.grabbed, next);
        grab(*connection, entry.window->id(), taken);
        ungrab(*connection, entry.window->id(), freed);
        entry.grabbed = std::move(next);
    }

    void sized(std::size_t number) {
        if (number >= entries.size()) return;
        auto& entry = entries[number];
        if (!entry.window) {
            entry.sized_before_found = true;
            return;
        }
        entry.window->sized();
    }

    void show_first() {
        if (entries.empty() || !entries.front().window || entries.front().window->gone()) {
            show_when_kept = true;
            return;
        }
        entries.front().window->show();
    }
};

WindowKeeper::WindowKeeper(std::unique_ptr<State> state) : state_(std::move(state)) {}

WindowKeeper::~WindowKeeper() {
    // The flag is set through the queue, so commands posted earlier still run, and the join makes
    // sure the thread has let go of the state before it is freed.
    state_->post([state = state_.get()] { state->stopping = true; });
    if (state_->thread.joinable()) state_->thread.join();
}

Result<std::unique_ptr<WindowKeeper>> WindowKeeper::start(std::string window_class, bool close_tool_windows,
                                                          ChangeObserver on_change) {
    auto connection = Connection::open();
    if (!connection) return std::unexpected(connection.error());
    auto state = std::make_unique<State>(std::move(*connection), std::move(window_class), close_tool_windows,
                                         std::move(on_change));
    state->thread = std::thread([raw = state.get()] { raw->run(); });
    return std::unique_ptr<WindowKeeper>(new WindowKeeper(std::move(state)));
}

void WindowKeeper::set_engine(pid_t browser_pid) {
    state_->post([state = state_.get(), browser_pid] {
        if (state->engine_windows.set_engine(browser_pid)) state->claim();
    });
}

std::size_t WindowKeeper::add_window(WindowOptions window, bool opened_by_page) {
    std::size_t number = 0;
    {
        std::lock_guard lock(state_->mutex);
        number = state_->windows_added++;
    }
    state_->post([state = state_.get(), window = std::move(window), opened_by_page]() mutable {
        auto& entry = state->entries.emplace_back();
        entry.options = std::move(window);
        entry.opened_by_page = opened_by_page;
        state->claim();
    });
    return number;
}

Result<WindowFacts> WindowKeeper::window_facts(std::size_t number) const {
    std::lock_guard lock(state_->facts_mutex);
    auto found = state_->facts.find(number);
    if (found == state_->facts.end()) return fail("the window is not shown yet");
    if (!found->second) return fail("the window is gone", ErrorKind::gone);
    return *found->second;
}

void WindowKeeper::read_desktop(std::function<void(Result<DesktopFacts>)> done) {
    state_->post([state = state_.get(), done = std::move(done)] { done(x11::read_desktop(*state->connection)); });
}

void WindowKeeper::toggle_maximize(std::size_t number) {
    state_->post([state = state_.get(), number] {
        if (number < state->entries.size() && state->entries[number].window)
            state->entries[number].window->toggle_maximize();
    });
}

void WindowKeeper::minimize(std::size_t number) {
    state_->post([state = state_.get(), number] {
        if (number < state->entries.size() && state->entries[number].window) state->entries[number].window->minimize();
    });
}

void WindowKeeper::toggle_fullscreen(std::size_t number) {
    state_->post([state = state_.get(), number] {
        if (number < state->entries.size() && state->entries[number].window)
            state->entries[number].window->toggle_fullscreen();
    });
}

void WindowKeeper::close(std::size_t number) {
    state_->post([state = state_.get(), number] {
        if (number < state->entries.size() && state->entries[number].window) state->entries[number].window->close();
    });
}

std::optional<std::uint32_t> WindowKeeper::window_id(std::size_t number) const {
    std::lock_guard lock(state_->facts_mutex);
    auto found = state_->ids.find(number);
    if (found == state_->ids.end()) return std::nullopt;
    return found->second;
}

void WindowKeeper::when_kept(std::size_t number, std::function<void(std::uint32_t)> kept) {
    state_->post([state = state_.get(), number, kept = std::move(kept)]() mutable {
        if (number >= state->entries.size()) return;
        auto& entry = state->entries[number];
        if (!entry.window) return entry.when_kept.push_back(std::move(kept));
        if (!entry.window->gone()) kept(entry.window->id());
    });
}

void WindowKeeper::set_app_menu(std::size_t number, std::optional<AppMenuAddress> address) {
    state_->post([state = state_.get(), number, address = std::move(address)]() mutable {
        if (number >= state->entries.size()) return;
        auto& entry = state->entries[number];
        entry.app_menu = std::move(address);
        state->show_app_menu(entry);
    });
}

void WindowKeeper::set_accelerators(std::size_t number, std::vector<Accelerator> chords,
                                    std::function<void(std::size_t)> on_pressed) {
    state_->post([state = state_.get(), number, chords = std::move(chords), on_pressed = std::move(on_pressed)]() mutable {
        if (number >= state->entries.size()) return;
        auto& entry = state->entries[number];
        entry.accelerators = std::move(chords);
        entry.on_accelerator = std::move(on_pressed);
        state->take_chords(entry);
    });
}

void WindowKeeper::window_sized(std::size_t number) {
    state_->post([state = state_.get(), number] { state->sized(number); });
}

void WindowKeeper::show_first() {
    state_->post([state = state_.get()] { state->show_first(); });
}

}  // namespace casement::x11
