#pragma once
// Keeps the engine's top-level X11 windows as their entries describe them.
// The windows are the ones whose _NET_WM_PID is the engine's browser process,
// matched to the entries in the order the engine made them; each gets the
// entry's caption, icon, hints and states, and gets them back whenever the
// engine rewrites them (a page's title or favicon). It runs on a thread of its
// own with a connection of its own, so the main loop never waits on the X server.
#include <casement/error.hpp>
#include <casement/live_window.hpp>
#include <casement/menu.hpp>
#include <casement/webview.hpp>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace casement::x11 {

class WindowKeeper {
public:
    // Connects to the display named by DISPLAY and starts watching for new
    // windows; call it before the engine starts so that none is missed. With
    // close_tool_windows, the engine's windows that show no page (its task
    // manager), and tabbed browser windows no entry waits for, are closed as
    // soon as they are mapped.
    // on_change runs on the keeper's thread whenever a kept window's reading
    // differs from the one before, with both.
    using ChangeObserver = std::function<void(std::size_t number, const WindowFacts& before, const WindowFacts& after)>;
    static Result<std::unique_ptr<WindowKeeper>> start(std::string window_class, bool close_tool_windows,
                                                       ChangeObserver on_change = {});
    ~WindowKeeper();
    WindowKeeper(const WindowKeeper&) = delete;
    WindowKeeper& operator=(const WindowKeeper&) = delete;

    // Thread-safe. The engine's browser process, whose windows are kept.
    void set_engine(pid_t browser_pid);
    // Thread-safe. The next window the engine makes; returns its number. A
    // page's popup that the engine made a tabbed browser window is closed.
    std::size_t add_window(WindowOptions window, bool opened_by_page = false);
    // Thread-safe. The engine has given the window its size: from now on its
    // size limits hold.
    void window_sized(std::size_t number);
    // Thread-safe. Shows the first window and asks the window manager to
    // raise and focus it, as a user's click on it would.
    void show_first();

    // Thread-safe, without waiting for the X server. The window as the X
    // server and the window manager show it: read again on each of their
    // events that can change it (a move, a resize, a state, the frame, the
    // active window), so a query costs no round trip. An error before the
    // engine's window is found and after it is gone.
    Result<WindowFacts> window_facts(std::size_t number) const;
    // Thread-safe; done runs on the keeper's thread. The monitors and the pointer.
    void read_desktop(std::function<void(Result<DesktopFacts>)> done);
    // Thread-safe. Asks the window manager to maximise the window, or restore it.
    void toggle_maximize(std::size_t number);
    // Thread-safe. Asks the window manager to minimise the window.
    void minimize(std::size_t number);
    // Thread-safe. Asks the window manager to make the window fullscreen, or take it back.
    void toggle_fullscreen(std::size_t number);
    // Thread-safe. Asks the engine to close the window, as its close button does.
    void close(std::size_t number);

    // Thread-safe. The engine's X window for the entry once it is kept;
    // nothing before and after it is gone.
    std::optional<std::uint32_t> window_id(std::size_t number) const;
    // Thread-safe; `kept` runs on the keeper's thread with the window's id
    // once the window is kept (at once when it is).
    void when_kept(std::size_t number, std::function<void(std::uint32_t window)> kept);
    // Thread-safe. Where the window's global menu is, for desktops that read
    // it from the window (KDE: _KDE_NET_WM_APPMENU_SERVICE_NAME and
    // _KDE_NET_WM_APPMENU_OBJECT_PATH); none takes both away.
    struct AppMenuAddress {
        std::string service;  // a unique bus name
        std::string object_path;
    };
    void set_app_menu(std::size_t number, std::optional<AppMenuAddress> address);
    // Thread-safe. Chords taken on the window while it has the keyboard's
    // focus, before the engine sees them (x11/key_grabs.hpp); on_pressed runs
    // on the keeper's thread with the index of the chord pressed. None takes none.
    void set_accelerators(std::size_t number, std::vector<Accelerator> chords,
                          std::function<void(std::size_t chord)> on_pressed);

    struct State;

private:
    explicit WindowKeeper(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace casement::x11
