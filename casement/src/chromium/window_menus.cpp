/*
 * Keeps one menu record per window and ties it to three outlets: accelerators held by the window
 * keeper, a DBusMenu object on the bus, and the registrar's entry for the X window. A call to
 * set() fills the record, passes the chords to the keeper, then exports the menu or updates the
 * one already exported. The X window id arrives later through the main thread, and only then can
 * the registrar be told. Choices from the keyboard and from the bus meet in chosen(), which checks
 * the record's generation before it runs the handler. Work posted to the main thread holds only a
 * weak pointer, so it does nothing once the object is gone.
 */
#include "chromium/window_menus.hpp"

#include "os/hidden_bus_name.hpp"
#include "os/menu_bounds.hpp"

#include <fmt/format.h>

namespace casement::chromium {

namespace {

constexpr const char* registrar_path = "/com/canonical/AppMenu/Registrar";

// The caller starts at depth 1, so entries at exactly max_menu_depth are still read and anything
// deeper is ignored, which bounds the recursion. A disabled submenu is skipped before its children
// are looked at, so their chords are not taken either.
void collect(const std::vector<MenuEntry>& entries, std::size_t depth, std::vector<TakenChord>& out) {
    if (depth > os::max_menu_depth) return;
    for (const auto& entry : entries) {
        if (!entry.enabled) continue;
        if (entry.kind == MenuEntryKind::submenu) collect(entry.children, depth + 1, out);
        if ((entry.kind == MenuEntryKind::item || entry.kind == MenuEntryKind::check) && entry.accelerator &&
            !entry.accelerator_shown_only)
            out.push_back({*entry.accelerator, entry.tag});
    }
}

// The path differs for each window, as all menus share one connection: window 2 gets
// /casement/window_menu/w2.
std::string menu_path(std::size_t window) { return fmt::format("/casement/window_menu/w{}", window); }

}  // namespace

std::vector<TakenChord> taken_chords(const MenuTree& tree) {
    std::vector<TakenChord> out;
    collect(tree.entries, 1, out);
    return out;
}

WindowMenus::WindowMenus(asio::io_context& io, x11::WindowKeeper& keeper, ToMain to_main)
    : io_(io), keeper_(keeper), to_main_(std::move(to_main)), self_(std::make_shared<WindowMenus*>(this)) {}

// The order matters: the self pointer is cleared first so that posted work finds nothing, and the
// exported menus and the registrar watch go while the connection they use is still open. The slot
// is null if the bus was never opened, which sd_bus_slot_unref accepts.
WindowMenus::~WindowMenus() {
    *self_ = nullptr;
    for (auto& [window, menu] : menus_) {
        keeper_.set_accelerators(window, {}, nullptr);
        if (menu.x_window && menu.exported) unregister_window(*menu.x_window);
    }
    menus_.clear();
    sd_bus_slot_unref(registrar_watch_);
    if (bus_) bus_->flush();
}

// Opens the connection on first use and remembers the attempt, not only its success: after a
// failure later calls return null without trying again.
os::LoopBus* WindowMenus::bus() {
    if (bus_opened_) return bus_.get();
    bus_opened_ = true;
    bus_ = os::LoopBus::open_user(io_);
    if (!bus_) return nullptr;
    // A registrar that starts (or restarts) after the menus were registered has none of them.
    const auto rule = fmt::format("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                                  "member='NameOwnerChanged',arg0='{}'",
                                  os::dbus::appmenu_registrar_name);
    // The slot keeps the match alive and the callback gets a bare this, so the destructor must
    // release the slot before the object goes.
    sd_bus_add_match(bus_->get(), &registrar_watch_, rule.c_str(), &WindowMenus::on_registrar_changed, this);
    bus_->flush();
    return bus_.get();
}

void WindowMenus::set(std::size_t window, std::optional<MenuTree> tree, OnChosen on_chosen) {
    // Taking a menu away undoes what was set up for it: the chords, the window's own property and
    // the registrar's entry. Without a record there is nothing to undo.
    if (!tree) {
        auto found = menus_.find(window);
        if (found == menus_.end()) return;
        keeper_.set_accelerators(window, {}, nullptr);
        if (found->second.exported) {
            keeper_.set_app_menu(window, std::nullopt);
            if (found->second.x_window) unregister_window(*found->second.x_window);
        }
        menus_.erase(found);
        return;
    }
    auto& menu = menus_[window];
    menu.on_chosen = std::move(on_chosen);
    // The number rises on every set, also when the exported menu is only updated. A press taken
    // under generation 5 that reaches the main thread after the menu became generation 6 is
    // dropped, as its index could now mean another entry.
    menu.generation = ++generations_;

    auto taken = taken_chords(*tree);
    std::vector<Accelerator> chords;
    menu.chords.clear();
    // Both lists are filled in step, because the keeper reports a chord by its index: index 1 must
    // find the second accelerator's tag in menu.chords.
    for (auto& chord : taken) {
        chords.push_back(std::move(chord.accelerator));
        menu.chords.push_back(chord.tag);
    }
    // The press comes on the keeper's thread; the choice is made on the main thread.
    keeper_.set_accelerators(window, std::move(chords),
                             [to_main = to_main_, self = std::weak_ptr<WindowMenus*>(self_), window,
                              generation = menu.generation](std::size_t chord) {
                                 to_main([self, window, generation, chord] {
                                     auto alive = self.lock();
                                     if (!alive || !*alive) return;
                                     auto& menus = (*alive)->menus_;
                                     auto found = menus.find(window);
                                     if (found == menus.end() || found->second.generation != generation ||
                                         chord >= found->second.chords.size())
                                         return;
                                     (*alive)->chosen(window, generation, found->second.chords[chord]);
                                 });
                             });

    if (menu.exported) {
        // The object path stays the same, so the window's property and the registration remain
        // valid and only the contents change.
        menu.exported->update(*tree);
        return;
    }
    auto* connection = bus();
    if (!connection) return;
    auto exported = os::DbusMenu::create(*connection, menu_path(window), std::move(*tree),
                                         [this, window](std::uint64_t tag) {
                                             auto found = menus_.find(window);
                                             if (found != menus_.end()) chosen(window, found->second.generation, tag);
                                         });
    // The record stays without an exported menu, and the accelerators set above go on working.
    if (!exported) return;
    menu.exported = std::move(*exported);
    const char* unique = nullptr;
    sd_bus_get_unique_name(connection->get(), &unique);
    keeper_.set_app_menu(window, x11::WindowKeeper::AppMenuAddress{unique ? unique : "", menu.exported->object_path()});
    keeper_.when_kept(window, [to_main = to_main_, self = std::weak_ptr<WindowMenus*>(self_), window](
                                  std::uint32_t x_window) {
        to_main([self, window, x_window] {
            auto alive = self.lock();
            if (!alive || !*alive) return;
            auto found = (*alive)->menus_.find(window);
            // A menu set again since keeps its registration; one taken away needs none.
            if (found == (*alive)->menus_.end() || found->second.x_window) return;
            // Kept in the record so that a registrar that starts later can be told of the window,
            // and so that the entry can be withdrawn.
            found->second.x_window = x_window;
            (*alive)->register_window(found->second);
        });
    });
}

void WindowMenus::window_gone(std::size_t window) {
    auto found = menus_.find(window);
    if (found == menus_.end()) return;
    if (found->second.x_window && found->second.exported) unregister_window(*found->second.x_window);
    menus_.erase(found);
}

// A key press passes the generation it was taken under, while a choice from the exported menu
// passes the current one, so only late presses can fail that comparison.
void WindowMenus::chosen(std::size_t window, std::uint64_t generation, std::uint64_t tag) {
    auto found = menus_.find(window);
    if (found == menus_.end() || found->second.generation != generation || !found->second.on_chosen) return;
    // The handler may set another menu, or none, for this window.
    auto on_chosen = found->second.on_chosen;
    on_chosen(tag);
}

// Needs the bus, the exported menu and the X window id together, and does nothing until all three
// are there. This lets on_registrar_changed call it for every record without checking first.
void WindowMenus::register_window(const Menu& menu) {
    if (!bus_ || !menu.exported || !menu.x_window) return;
    // No registrar, or one that refuses: the window keeps its menu on its own properties.
    sd_bus_call_method_async(bus_->get(), nullptr, os::dbus::appmenu_registrar_name, registrar_path,
                             os::dbus::appmenu_registrar_name, "RegisterWindow", nullptr, nullptr, "uo",
                             *menu.x_window, menu.exported->object_path().c_str());
    bus_->flush();
}

void WindowMenus::unregister_window(std::uint32_t x_window) {
    if (!bus_) return;
    sd_bus_call_method_async(bus_->get(), nullptr, os::dbus::appmenu_registrar_name, registrar_path,
                             os::dbus::appmenu_registrar_name, "UnregisterWindow", nullptr, nullptr, "u", x_window);
    bus_->flush();
}

int WindowMenus::on_registrar_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<WindowMenus*>(userdata);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    // An empty new owner means that the name was given up, so there is nobody to register with. A
    // change from "" to ":1.42" goes on to register the menus; one from ":1.42" to "" stops here.
    if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0 || !after || !*after) return 0;
    // The match takes the bus's own signal only: no peer can pose as it.
    for (const auto& [window, menu] : self->menus_) self->register_window(menu);
    return 0;
}

}  // namespace casement::chromium
