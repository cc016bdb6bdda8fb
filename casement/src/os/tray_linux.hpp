#pragma once
// The program's tray icons on a Linux desktop: each is a StatusNotifierItem
// while a watcher holds it (Plasma, GNOME with the AppIndicator extension,
// most panels); while none does, it is docked in an XEmbed system tray if
// the X display has one; with neither it waits, unseen, for either. Main
// thread only. The icons handed out stay safe to update and destroy after
// this object is gone: they are off the desktop then.
#include "loop_link.hpp"

#include <casement/live_window.hpp>
#include <casement/menu.hpp>
#include <casement/tray.hpp>

#include <asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace casement::x11 {
class TrayDock;
}

namespace casement::os {

class LinuxTrays {
public:
    // Shows a menu over an X window at the pointer; done gets the chosen entry's tag, or none.
    using MenuPopup = std::function<void(const MenuTree& menu, std::uint32_t x_window,
                                         std::function<void(std::optional<std::uint64_t>)> done)>;
    LinuxTrays(asio::io_context& io, std::shared_ptr<LoopLink> link, MenuPopup popup);
    ~LinuxTrays();
    LinuxTrays(const LinuxTrays&) = delete;
    LinuxTrays& operator=(const LinuxTrays&) = delete;

    std::unique_ptr<TrayIcon> create(const TrayIconSetup& setup, TrayCallbacks callbacks);

    struct Entry;

private:
    friend class LinuxTrayIcon;
    void update(Entry& entry, const TrayIconSetup& setup);
    void remove(std::uint64_t number);
    // Docked in the XEmbed tray while visible and held by no watcher.
    void place(Entry& entry);
    void dock_event(std::uint64_t number, const TrayEvent& event, std::uint32_t window);
    void activated(Entry& entry, TrayEvent event);
    void show_menu(Entry& entry, std::uint32_t window);
    x11::TrayDock* dock();

    asio::io_context& io_;
    std::shared_ptr<LoopLink> link_;
    MenuPopup popup_;
    std::uint64_t made_ = 0;  // numbers the icons and their bus names
    std::map<std::uint64_t, std::shared_ptr<Entry>> entries_;
    std::unique_ptr<x11::TrayDock> dock_;
    bool dock_failed_ = false;
    // Lets work posted from the dock's thread find this gone.
    std::shared_ptr<LinuxTrays*> self_;
};

}  // namespace casement::os
