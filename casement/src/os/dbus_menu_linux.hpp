#pragma once
// A menu exported on the session bus as com.canonical.dbusmenu, the protocol
// of global menu bars (AppMenu) and of notification-area icons
// (StatusNotifierItem): panels read its layout and report clicks. Lives on
// the main loop with its LoopBus; the object leaves the bus with it.
#include "os/dbus_menu_layout.hpp"
#include "os/loop_bus_linux.hpp"

#include <casement/error.hpp>
#include <casement/menu.hpp>

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace casement::os {

class DbusMenu {
public:
    // Runs on the main thread, after the panel's call has been answered.
    using OnChosen = std::function<void(std::uint64_t tag)>;

    // Main thread. Exports the tree at object_path; an error when the bus
    // refuses the path (malformed, or taken on this connection).
    static Result<std::unique_ptr<DbusMenu>> create(LoopBus& bus, std::string object_path, MenuTree tree,
                                                    OnChosen on_chosen);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    // Main thread. The menu as it is now; panels hear what changed
    // (LayoutUpdated for items that came, went or moved, and
    // ItemsPropertiesUpdated for labels, states and the like).
    void update(const MenuTree& tree);
    const std::string& object_path() const { return path_; }
    // Counts the changes panels were told of.
    std::uint32_t revision() const { return revision_; }

    static constexpr const char* interface = "com.canonical.dbusmenu";

private:
    DbusMenu(LoopBus& bus, std::string object_path, OnChosen on_chosen);
    // An entry a panel clicked: reported when it may be chosen.
    void clicked(std::int32_t id);
    int append_item(sd_bus_message* reply, const dbusmenu::Item& item, int depth,
                    std::span<const std::string> names) const;

    static int get_layout(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int get_group_properties(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int get_property(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int event(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int event_group(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int about_to_show(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int about_to_show_group(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int get_version(sd_bus* bus, const char* path, const char* interface, const char* property,
                           sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int get_text_direction(sd_bus* bus, const char* path, const char* interface, const char* property,
                                  sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int get_status(sd_bus* bus, const char* path, const char* interface, const char* property,
                          sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int get_icon_theme_path(sd_bus* bus, const char* path, const char* interface, const char* property,
                                   sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static const sd_bus_vtable vtable[];

    LoopBus& bus_;
    std::string path_;
    OnChosen on_chosen_;
    dbusmenu::Layout layout_;
    std::uint32_t revision_ = 1;
    sd_bus_slot* slot_ = nullptr;
    // Lets a report posted before the menu went find it gone.
    std::shared_ptr<DbusMenu*> self_;
};

}  // namespace casement::os
