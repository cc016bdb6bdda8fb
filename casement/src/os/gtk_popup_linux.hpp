#pragma once
// Popup menus over the engine's X11 windows, drawn by GTK 3. GTK runs on a
// thread of its own with its own display connection, started with the first
// popup and kept for the process (GTK starts once per process); every GTK
// call stays there. One popup shows at a time, whoever asked: a new one
// first closes the one open.
#include <casement/live_window.hpp>
#include <casement/menu.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace casement::os {

class GtkPopups {
public:
    using Done = std::function<void(std::optional<std::uint64_t> chosen)>;
    // Posts a task to the main thread from any thread; false once the application is gone.
    using ToMain = std::function<bool(std::function<void()>)>;

    explicit GtkPopups(ToMain to_main);
    // Closes its popup if one is open; its done is not called then.
    ~GtkPopups();
    GtkPopups(const GtkPopups&) = delete;
    GtkPopups& operator=(const GtkPopups&) = delete;

    // Main thread. Shows the menu over the X window, its top-left corner at
    // `at` (the window's own physical pixels) or at the pointer. done runs on
    // the main thread once the menu has closed, with the chosen entry's tag,
    // or none when it was dismissed (Escape, a click elsewhere, another
    // popup) or could not be shown (no display, the window gone, no entries,
    // the pointer held by another program for longer than a click).
    void popup(std::uint32_t x_window, MenuTree menu, std::optional<Point> at, Done done);
    // Main thread. Closes the popup over that window, if one is open.
    void dismiss_over(std::uint32_t x_window);

    struct Waiting;

private:
    std::uint64_t owner_;
    ToMain to_main_;
    std::shared_ptr<Waiting> waiting_;  // done of each popup not yet closed, by its number
};

}  // namespace casement::os
