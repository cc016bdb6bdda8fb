#pragma once
// One tray icon as a StatusNotifierItem (org.kde.StatusNotifierItem), the
// notification-area protocol of Plasma, GNOME's AppIndicator extension,
// xfce4-panel, LXQt and others: a session-bus connection of its own owning
// org.kde.StatusNotifierItem-<pid>-<n>, the item at /StatusNotifierItem,
// registered with org.kde.StatusNotifierWatcher whenever that name gets an
// owner (a panel's restart gives one registration, not two, not none). The
// icon travels as pixels. Lives on the main loop; the name goes with it.
#include "os/dbus_menu_linux.hpp"
#include "os/loop_bus_linux.hpp"

#include <casement/live_window.hpp>
#include <casement/pixels.hpp>
#include <casement/tray.hpp>

#include <asio/io_context.hpp>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace casement::os {

class StatusNotifierItem {
public:
    struct Handlers {
        // The panel's Activate (left), SecondaryActivate (middle) or
        // ContextMenu (right), where it says the pointer was.
        std::function<void(TrayEvent::Button, Point)> on_activated;
        // A watcher took the item (true), or none holds it now (false).
        std::function<void(bool)> on_watcher;
        // A panel clicked an entry of the icon's exported menu.
        std::function<void(std::uint64_t tag)> on_menu_chosen;
    };

    // Nothing without a session bus. Handlers run on the main loop after the
    // bus callback that caused them, so they may destroy the item.
    static std::unique_ptr<StatusNotifierItem> open(asio::io_context& io, std::string service_name,
                                                    const TrayIconSetup& setup, Handlers handlers);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Main thread. Panels hear what changed: NewIcon, NewToolTip, NewTitle,
    // NewStatus; PropertiesChanged for ItemIsMenu and Menu.
    void update(const TrayIconSetup& setup);
    const std::string& service_name() const { return service_name_; }
    // Whether on_watcher has told yet if a watcher holds the item.
    bool reported() const { return reported_once_; }
    LoopBus& bus() { return *bus_; }

    static constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcher_path = "/StatusNotifierWatcher";
    static constexpr const char* object_path = "/StatusNotifierItem";
    static constexpr const char* interface = "org.kde.StatusNotifierItem";
    static constexpr const char* no_menu = "/NO_DBUSMENU";
    static constexpr const char* menu_path = "/MenuBar";

private:
    struct Pixmap {
        std::int32_t width = 0, height = 0;
        std::vector<std::uint8_t> argb;  // network byte order
    };
    StatusNotifierItem(std::unique_ptr<LoopBus> bus, asio::io_context& io, std::string service_name,
                       const TrayIconSetup& setup, Handlers handlers);
    bool start();
    void set_pixmaps(const SharedPixels& icon);
    // The icon as a file in the setup's icon folder, named for panels that
    // show only named icons; none without a folder.
    void set_icon_file();
    // The menu exported as the setup has it, on this connection; announced
    // to panels when its path changes.
    void sync_menu(bool announce);
    void watcher_changed(std::string owner);
    void try_register();
    void report_watcher(bool held);
    void later(std::function<void()> task);
    void emit(const char* member);
    void emit_changed(const char* property);
    int append_pixmaps(sd_bus_message* reply) const;

    static int get_property(sd_bus* bus, const char* path, const char* interface, const char* property,
                            sd_bus_message* reply, void* userdata, sd_bus_error* error);
    static int on_activate(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_scroll(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_name_acquired(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_owner_answer(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static int on_registered(sd_bus_message* m, void* userdata, sd_bus_error* error);
    static const sd_bus_vtable vtable[];

    std::unique_ptr<LoopBus> bus_;
    asio::io_context& io_;
    std::string service_name_;
    TrayIconSetup setup_;
    Handlers handlers_;
    std::vector<Pixmap> pixmaps_;
    std::unique_ptr<DbusMenu> menu_;
    std::string menu_path_ = no_menu;
    std::string icon_name_, icon_theme_path_;

    bool name_owned_ = false;
    std::string watcher_;          // the watcher's unique name; empty: none
    std::string registered_with_;  // the watcher the last registration went to
    bool reported_held_ = false;
    bool reported_once_ = false;

    // Slots end with the item, before the connection: no callback finds it gone.
    struct SlotUnref {
        void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
    };
    using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;
    Slot object_slot_, match_slot_, name_slot_, owner_slot_, register_slot_;
    // Lets work posted to the loop find the item gone.
    std::shared_ptr<StatusNotifierItem*> self_;
};

}  // namespace casement::os
