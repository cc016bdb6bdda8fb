#pragma once
// The application object: one event loop, one engine environment, any number
// of windows each holding one web view. A backend (Chromium over its DevTools
// pipe here) implements the *_impl hooks; the public methods do the checks
// every backend shares.
#include <casement/error.hpp>
#include <casement/event_loop.hpp>
#include <casement/live_window.hpp>
#include <casement/menu.hpp>
#include <casement/test_key.hpp>
#include <casement/tray.hpp>
#include <casement/webview.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace casement {

struct AppOptions {
    EngineOptions engine;
    // Tests only: no visible window. Not reachable from any configuration.
    TestSetting<bool> headless;
    // Tests only: use this engine program instead of searching the usual
    // places; a path that is not an executable counts as no engine installed.
    TestSetting<std::optional<std::filesystem::path>> engine_executable;
    // Tests that share one engine across many windows turn this off.
    bool quit_when_last_window_closes = true;
    // One instance per engine data folder: a second start asks the running
    // one to show its window and ends (run() returns 0 at once).
    bool single_instance = false;
};

class LoopLink;
namespace os {
class InstanceListener;
class LauncherBadge;
struct Badge;
struct LauncherState;
}

class App {
public:
    // Prepares the backend. The engine itself is found and started with the
    // first window, so a missing engine is reported by create_window.
    static Result<std::unique_ptr<App>> create(AppOptions options);
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    EventLoop& loop() { return loop_; }
    WorkerPool& workers();

    // Main thread, from on_ready on. Creates a window with its web view, which
    // starts loading setup.start_url once its scripts and handlers are in place.
    // The window's label and the web view's label are each non-empty, hold only
    // letters, digits and - / : _, and are not used by another live window or
    // web view.
    Result<std::shared_ptr<WebView>> create_window(const WindowOptions& window, WebViewSetup setup);

    // Runs the loop. on_ready runs once the engine is up; a failure it returns is
    // fatal ("Failed to setup app: ..."). The loop ends when the last window has
    // closed (status 0) or the engine dies (fatal, 101). Returns the status.
    // With single_instance, a start that finds another instance running hands
    // over to it and returns 0 without running the loop.
    int run(std::function<Result<void>(App&)> on_ready);

    // Main thread. The web views of the live windows, in the order they were made.
    std::vector<std::shared_ptr<WebView>> windows() const { return views_; }
    // Main thread. Who hears of the changes the desktop makes to a window
    // (resized, moved, focused, blurred), with the window's facts after them.
    using WindowObserver = std::function<void(WebView&, WindowChange, const WindowFacts&)>;
    void on_window_change(WindowObserver observer) { window_observer_ = std::move(observer); }
    // Main thread. Who hears that the desktop's preferred theme changed (none:
    // it has no preference now). The windows without a theme of the
    // program's own also report theme_changed to the window observer.
    void on_desktop_theme_change(std::function<void(std::optional<WindowTheme>)> observer) {
        theme_observer_ = std::move(observer);
    }
    // Main thread. Who hears of files dragged onto a window and dropped there
    // (with the window's entry not giving drops to the page).
    void on_file_drop(std::function<void(WebView&, const FileDrop&)> observer) { drop_observer_ = std::move(observer); }
    // Main thread. Who hears of each window made, the program's and those
    // its pages open, once it is in windows().
    void on_window_opened(std::function<void(WebView&)> observer) { opened_observer_ = std::move(observer); }
    // Main thread. Ends the program as the close of its last window does:
    // the engine writes its profile, and run() returns 0.
    void quit();
    // Main thread. Who hears of a second start handed over to this instance,
    // once the window it asked for is shown.
    void on_second_start(std::function<void()> observer) { second_start_observer_ = std::move(observer); }
    // Thread-safe. The monitors and the pointer as the desktop reports them
    // now, handed to done on the main thread.
    void read_desktop(std::function<void(Result<DesktopFacts>)> done);
    // Main thread. Who hears that a web view's top document went: replaced
    // by another (a reload, a navigation) or with its window. What a page
    // made natively (menus, icons) goes with it.
    using DocumentObserver = std::function<void(WebView&, const MessageSender& document)>;
    void on_document_gone(DocumentObserver observer) { document_observer_ = std::move(observer); }

    // Main thread. Shows the menu as a popup over the view's window, at `at`
    // (client-area physical pixels) or at the pointer; `done` gets the chosen
    // entry's tag, or none when the menu was dismissed, once it has closed.
    using MenuDone = std::function<void(std::optional<std::uint64_t> chosen)>;
    void popup_menu(WebView& view, MenuTree menu, std::optional<Point> at, MenuDone done);
    // Main thread. The window's own menu (none: it has none), its accelerators
    // working while the window has the focus; on_chosen runs for each choice.
    using MenuChosen = std::function<void(std::uint64_t tag)>;
    void set_window_menu(WebView& view, std::optional<MenuTree> menu, MenuChosen on_chosen);
    // Main thread. An icon in the desktop's notification area; it goes when
    // the returned object is destroyed. Never null: on a desktop without a
    // notification area the icon waits, unseen, until one appears.
    std::unique_ptr<TrayIcon> create_tray_icon(const TrayIconSetup& setup, TrayCallbacks callbacks);

protected:
    explicit App(AppOptions options);

    const AppOptions& options() const { return options_; }
    // Web views reach the loop through this; it lets go of the loop when the
    // application is destroyed.
    const std::shared_ptr<LoopLink>& loop_link() const { return link_; }
    // The switch that lets outside tools drive the pages (CASEMENT_WEBVIEW_AUTOMATION=true).
    bool automation() const { return automation_; }

    // Main thread. The live windows' web views, in the order they were made;
    // every one was made by the backend's create_window_impl.
    const std::vector<std::shared_ptr<WebView>>& views() const { return views_; }
    template <class View, class Match>
    std::shared_ptr<View> find_view(Match&& match) const {
        for (const auto& view : views_)
            if (auto* own = static_cast<View*>(view.get()); match(*own)) return std::static_pointer_cast<View>(view);
        return nullptr;
    }

    // A window a page opened (window.open): made from its opener's window
    // and setup, so it has the same scripts, private schemes, message
    // handler and caption, under labels of its own ("popup-1", …), and the
    // engine's size and place.
    struct Popup {
        WindowOptions window;
        WebViewSetup setup;
    };
    // At most this many popups are open at once; a page cannot flood the desktop.
    static constexpr std::size_t max_popups = 16;
    // Main thread. Nothing when no popup may open now (shutting down, too many open).
    std::optional<Popup> plan_popup(const WebView& opener);
    // Main thread. The backend has made the planned popup's web view.
    void popup_made(const std::shared_ptr<WebView>& view, const WebView& opener);

    // Main thread. The top document of one of the program's own windows set
    // its badge (navigator.setAppBadge, clearAppBadge): the desktop shows it on
    // the program's launcher. A page that sets it in a loop reaches the
    // desktop at most every badge_interval, with its latest value.
    static constexpr std::chrono::milliseconds badge_interval{100};
    void badge_set(const WebView& from, const os::Badge& badge);
    // Main thread. The progress of the downloads under way, 0 to 1; none when none is.
    void downloads_progress(std::optional<double> progress);
    // Main thread. The desktop made the taskbar button of the program's main
    // window (Windows: its HWND; again when the shell restarts): the badge and
    // the progress show there from now on, the latest of them at once.
    void launcher_window_ready(void* native_window);

    // Main thread. Files were dragged over a window or dropped on it.
    void file_dropped(WebView& view, const FileDrop& drop) {
        if (drop_observer_) drop_observer_(view, drop);
    }
    // Main thread. The desktop says its preferred theme changed.
    void desktop_theme_changed(std::optional<WindowTheme> preference);
    // Main thread. The backend read the window anew and it differs from before.
    void window_changed(WebView& view, const WindowFacts& before, const WindowFacts& after);
    // Main thread. The backend reports a window gone: its web view's held
    // calls fail now and its labels are free again. After the last of the
    // program's own windows (popups do not keep the program running), with
    // quit_when_last_window_closes, no window is made any more and quit_impl(0) runs.
    void window_closed(WebView& view);
    // Main thread. Every window went with the engine: each is closed as above,
    // but the backend decides how the program ends.
    void all_windows_gone();
    // Main thread. The backend is shutting down: no window is created from now on.
    void refuse_new_windows() { closing_ = true; }
    // First thing in the backend's destructor, while its parts still exist:
    // lets go of the loop, then closes every window.
    void tear_down();

    // Main thread, before on_ready. Prepares the thread for the engine.
    virtual Result<void> prepare_main_thread_impl() { return {}; }
    // Main thread, after the checks of create_window.
    virtual Result<std::shared_ptr<WebView>> create_window_impl(const WindowOptions& window, WebViewSetup setup) = 0;
    // Main thread. Brings the first window to the front, shown and focused.
    virtual void show_windows_impl() = 0;
    // Main thread. The backend's reading of the desktop; done may run later, on the main thread.
    virtual void read_desktop_impl(std::function<void(Result<DesktopFacts>)> done);
    // Main thread. The program ends with the status: the backend lets its
    // engine finish (its profile written), then quits the loop.
    virtual void quit_impl(int status) = 0;
    // Main thread. The backend's menus and tray icons; the defaults show
    // nothing (a popup is dismissed at once, an icon never appears).
    virtual void popup_menu_impl(WebView& view, MenuTree menu, std::optional<Point> at, MenuDone done);
    virtual void set_window_menu_impl(WebView& view, std::optional<MenuTree> menu, MenuChosen on_chosen);
    virtual std::unique_ptr<TrayIcon> create_tray_icon_impl(const TrayIconSetup& setup, TrayCallbacks callbacks);
    // Main thread. A backend reports that a view's top document changed
    // (it may or may not have gone) and that a view's window closed.
    void document_changed(WebView& view);

    EventLoop loop_;

private:
    Result<void> check_new_window(const WindowOptions& window, const WebViewSetup& setup);
    // True when a running instance took over this start.
    bool hand_over_or_listen();
    void adopt_view(const std::shared_ptr<WebView>& view);

    AppOptions options_;
    bool automation_ = false;
    std::shared_ptr<LoopLink> link_;
    std::unique_ptr<WorkerPool> workers_;
    bool running_ = false;  // on_ready has begun
    bool closing_ = false;
    std::vector<std::shared_ptr<WebView>> views_;
    std::size_t popups_opened_ = 0;  // numbers the popups' labels
    std::unique_ptr<os::LauncherBadge> launcher_badge_;
    std::unique_ptr<os::LauncherState> launcher_wanted_, launcher_shown_;
    std::chrono::steady_clock::time_point launcher_sent_at_{};
    bool launcher_send_waiting_ = false;
    // Null without a desktop entry: such a program has no launcher to show on.
    os::LauncherBadge* launcher_badge();
    // Shows the wanted state, at most every badge_interval.
    void launcher_changed();
    void send_launcher_state();
    std::unique_ptr<os::InstanceListener> instance_listener_;
    WindowObserver window_observer_;
    std::function<void()> second_start_observer_;
    std::function<void(std::optional<WindowTheme>)> theme_observer_;
    std::function<void(WebView&, const FileDrop&)> drop_observer_;
    DocumentObserver document_observer_;
    std::function<void(WebView&)> opened_observer_;
};

}  // namespace casement
