#pragma once
// The Win32 backend of App: native windows, each with a WebView2 web view,
// all sharing one engine environment (one data folder per app).
#include "os/download_notice_windows.hpp"
#include "win32/desktop_theme.hpp"
#include "win32/popup_menus.hpp"
#include "win32/session_end.hpp"
#include "win32/tray_icon_win32.hpp"
#include "win32/webview2_environment.hpp"
#include "win32/webview2_view.hpp"

#include <casement/app.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace casement::win32 {

CASEMENT_COM_INTERFACE(ICoreWebView2Environment5)
CASEMENT_COM_INTERFACE(ICoreWebView2BrowserProcessExitedEventHandler)

// How long the program waits for the engine to write its profile and end.
// Windows gives a console's program 5 s after its window is closed.
inline constexpr std::chrono::milliseconds engine_close_timeout{3000};

class Win32App final : public App {
public:
    explicit Win32App(AppOptions options);
    ~Win32App() override;

protected:
    Result<void> prepare_main_thread_impl() override;
    Result<std::shared_ptr<WebView>> create_window_impl(const WindowOptions& window, WebViewSetup setup) override;
    void show_windows_impl() override;
    void read_desktop_impl(std::function<void(Result<DesktopFacts>)> done) override;
    void quit_impl(int status) override;
    void popup_menu_impl(WebView& view, MenuTree menu, std::optional<Point> at, MenuDone done) override;
    void set_window_menu_impl(WebView& view, std::optional<MenuTree> menu, MenuChosen on_chosen) override;
    std::unique_ptr<TrayIcon> create_tray_icon_impl(const TrayIconSetup& setup, TrayCallbacks callbacks) override;

private:
    // A web view in a new native window of the program's, shown; its engine comes later.
    Result<std::shared_ptr<Win32WebView>> open_view(const WindowOptions& window, WebViewSetup setup);
    // A page of the opener asked for a window.
    void open_popup(Win32WebView& opener, NewWindowRequest request);
    Result<void> ensure_environment(HWND owner, const std::vector<std::string>& scheme_names);
    void environment_ready(HRESULT result, ComPtr<ICoreWebView2Environment> environment);
    // Runs the task on the loop with the view, if it is still the application's.
    void on_loop_with(Win32WebView* view, std::function<void(Win32WebView&)> task);
    void window_destroyed(Win32WebView* view);
    // A window heard that the desktop's settings changed: its theme is read again on the loop.
    void theme_setting_changed();
    void taskbar_button_created(Win32WebView* view);
    // WM_ENDSESSION: the clean end, awaited inside the message, then the
    // process ends with its status.
    [[noreturn]] void session_ending();
    // Loop thread: a window menu's chord, sent to its window as WM_COMMAND.
    bool translate_menu_chord(MSG& message) const;
    // Closes every web view's engine and watches the engine's process end;
    // false when there is no engine to wait for.
    bool close_engine();

    std::wstring class_name_;
    bool environment_requested_ = false;
    ComPtr<ICoreWebView2Environment> environment_;
    // Views whose engine waits for the environment.
    std::vector<std::weak_ptr<Win32WebView>> waiting_;
    // A notice in the program's name when a download ends, as on Linux.
    void download_ended(bool completed, const std::wstring& path);
    void notice_clicked(const std::wstring& file);

    DownloadProgress downloads_{[this](std::optional<double> share) { downloads_progress(share); },
                                [this](bool completed, const std::wstring& path) { download_ended(completed, path); }};
    std::unique_ptr<os::DownloadNotices> notices_;
    bool notices_opened_ = false;
    std::unique_ptr<ConsoleEndWatch> console_end_;
    DesktopThemeWatch desktop_theme_{desktop_theme()};
    std::unique_ptr<PopupMenus> popups_;
    // Shared with the icons, which the program may hold longer than this.
    std::shared_ptr<TrayHost> tray_host_;
    bool ending_ = false;
    int exit_status_ = 0;
    ComPtr<ICoreWebView2Environment5> exit_watch_;
    EventRegistrationToken exit_token_{};
};

}  // namespace casement::win32
