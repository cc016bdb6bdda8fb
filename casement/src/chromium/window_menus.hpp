#pragma once
// The windows' own menus on X11 desktops: each is exported over DBusMenu on
// the program's own session-bus connection (never through the engine's
// relay), announced for the engine's window to the global menu bar's
// registrar (again whenever the registrar changes hands) and on the window
// itself, and its accelerators are taken on the window while it has the
// focus. Without a session bus only the accelerators work.
#include "os/dbus_menu_linux.hpp"
#include "os/loop_bus_linux.hpp"
#include "x11/window_keeper.hpp"

#include <casement/menu.hpp>

#include <asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace casement::chromium {

class WindowMenus {
public:
    using OnChosen = std::function<void(std::uint64_t tag)>;
    // Posts a task to the main thread from any thread; false once the application is gone.
    using ToMain = std::function<bool(std::function<void()>)>;

    WindowMenus(asio::io_context& io, x11::WindowKeeper& keeper, ToMain to_main);
    ~WindowMenus();
    WindowMenus(const WindowMenus&) = delete;
    WindowMenus& operator=(const WindowMenus&) = delete;

    // Main thread. The kept window's menu; none takes it away.
    void set(std::size_t window, std::optional<MenuTree> menu, OnChosen on_chosen);
    // Main thread. The window is gone, and its menu with it.
    void window_gone(std::size_t window);

private:
    struct Menu {
        OnChosen on_chosen;
        std::unique_ptr<os::DbusMenu> exported;
        std::optional<std::uint32_t> x_window;  // once the keeper has found it
        std::vector<std::uint64_t> chords;       // the tag of each accelerator taken, in order
        std::uint64_t generation = 0;            // tells a press of an older menu's chord from this one's
    };

    os::LoopBus* bus();
    void chosen(std::size_t window, std::uint64_t generation, std::uint64_t tag);
    void register_window(const Menu& menu);
    void unregister_window(std::uint32_t x_window);
    static int on_registrar_changed(sd_bus_message* m, void* userdata, sd_bus_error*);

    asio::io_context& io_;
    x11::WindowKeeper& keeper_;
    ToMain to_main_;
    std::unique_ptr<os::LoopBus> bus_;
    bool bus_opened_ = false;
    sd_bus_slot* registrar_watch_ = nullptr;
    std::map<std::size_t, Menu> menus_;
    std::uint64_t generations_ = 0;
    // Lets work posted to the main thread find the menus gone.
    std::shared_ptr<WindowMenus*> self_;
};

// The entries whose accelerators the window takes: enabled items and checks
// in enabled submenus, with a chord that is not only shown; depth-first, so
// that of two entries with one chord the first wins.
struct TakenChord {
    Accelerator accelerator;
    std::uint64_t tag = 0;
};
std::vector<TakenChord> taken_chords(const MenuTree& tree);

}  // namespace casement::chromium
