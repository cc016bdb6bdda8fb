#pragma once
// The Chromium backend of App: one engine process per app, driven over its
// DevTools pipe, one page target per window.
#include "chromium/browser_pages.hpp"
#include "chromium/cdp/events.hpp"
#include "chromium/chromium_webview.hpp"
#include "chromium/devtools_connection.hpp"
#include "chromium/engine_pipe.hpp"
#include "chromium/foreign_targets.hpp"
#include "chromium/window_menus.hpp"
#include "os/desktop_notifier_linux.hpp"
#include "os/gtk_popup_linux.hpp"
#include "os/settings_watch_linux.hpp"
#include "os/tray_linux.hpp"
#include "os/process.hpp"
#include "x11/window_keeper.hpp"

#include <casement/app.hpp>

#include <asio/signal_set.hpp>

#include <deque>
#include <map>
#include <memory>
#include <sys/types.h>

namespace casement::chromium {

class ChromiumApp final : public App {
public:
    explicit ChromiumApp(AppOptions options);
    ~ChromiumApp() override;

    // Gives -1 while no process is recorded; check before signalling, since kill() takes -1 as
    // every process it may reach.
    pid_t engine_pid() const { return engine_pid_; }

protected:
    Result<std::shared_ptr<WebView>> create_window_impl(const WindowOptions& window, WebViewSetup setup) override;
    void show_windows_impl() override;
    void read_desktop_impl(std::function<void(Result<DesktopFacts>)> done) override;
    // The kept window of that number, as its view reads and changes it.
    ChromiumWebView::NativeWindow native_window(std::size_t number);
    // Closing the browser lets it write its profile (cookies) before it exits.
    void quit_impl(int status) override;
    // A logout or a terminal ends the program with SIGTERM, SIGHUP or SIGINT:
    // it closes as its last window would, with the engine's profile written.
    Result<void> prepare_main_thread_impl() override;
    // A GTK menu over the view's window; none is chosen without a window on a display.
    void popup_menu_impl(WebView& view, MenuTree menu, std::optional<casement::Point> at, MenuDone done) override;
    // The window's menu for global menu bars, and its accelerators on the window.
    void set_window_menu_impl(WebView& view, std::optional<MenuTree> menu, MenuChosen on_chosen) override;
    // StatusNotifierItem while a watcher is there, else an XEmbed tray; none when headless.
    std::unique_ptr<TrayIcon> create_tray_icon_impl(const TrayIconSetup& setup, TrayCallbacks callbacks) override;

private:
    // Started with the first popup, of a window or of a tray icon.
    os::GtkPopups& gtk_popups();
    Result<void> ensure_engine(const std::vector<std::string>& scheme_names);
    void on_event(const cdp::SessionEvent& event);
    void give_target(const std::shared_ptr<ChromiumWebView>& view, std::string target_id);
    void open_new_target(const std::shared_ptr<ChromiumWebView>& view);
    // A page target with one of the program's windows as its opener becomes
    // a program window; false for every other target.
    bool adopt_popup(const cdp::target::AttachedToTarget& attached);
    void window_gone(const std::string& target_id);
    // Downloads as a desktop program shows them: progress on the launcher,
    // a notification in the program's name when each ends.
    void download_begun(const cdp::browser::DownloadWillBegin& begun);
    void download_progressed(const cdp::browser::DownloadProgress& progress);
    void download_ended(const std::string& name, const std::string& path, bool completed);
    void on_pipe_closed(const std::string& reason);
    void wait_for_engine_exit(int attempts_left);
    void engine_ended(const os::ExitStatus& status);
    void stop_engine_now();

    std::optional<asio::signal_set> end_signals_;
    struct Download {
        std::string name;
        double total = 0, received = 0;
    };
    // At most this many followed at once; the engine itself asks before a page starts many.
    static constexpr std::size_t max_downloads = 256;
    std::map<std::string, Download> downloads_;  // by the engine's id
    std::unique_ptr<os::DesktopNotifier> notifier_;
    std::unique_ptr<os::SettingsWatch> settings_watch_;
    bool notifier_opened_ = false;
    std::unique_ptr<os::LinuxTrays> trays_;
    std::shared_ptr<EnginePipe> pipe_;
    std::shared_ptr<DevToolsConnection> cdp_;
    std::unique_ptr<ForeignTargets> foreign_;
    std::unique_ptr<BrowserPages> browser_pages_;
    pid_t engine_pid_ = -1;
    bool engine_started_ = false;
    bool initial_target_claimed_ = false;
    bool shutting_down_ = false;
    int exit_status_ = 0;
    std::string pipe_closed_reason_;
    std::deque<std::shared_ptr<ChromiumWebView>> awaiting_initial_target_;
    // The engine's windows on the X display; absent when headless.
    std::unique_ptr<x11::WindowKeeper> windows_;
    // Made when first used; they go before the keeper they use.
    std::unique_ptr<WindowMenus> window_menus_;
    std::unique_ptr<os::GtkPopups> popups_;
    std::map<std::size_t, std::uint32_t> popup_windows_;  // the X window of each window that showed a popup
};

}  // namespace casement::chromium
