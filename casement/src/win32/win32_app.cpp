#include "win32/win32_app.hpp"

#include "event_loop_impl.hpp"
#include "loop_link.hpp"
#include "private_scheme.hpp"
#include "win32/dpi.hpp"
#include "win32/hresult_text.hpp"
#include "win32/live_window_win32.hpp"
#include "win32/missing_runtime.hpp"
#include "win32/ui_language.hpp"

#include <casement/fatal.hpp>
#include <casement/os.hpp>
#include <casement/os_open.hpp>
#include <casement/win32/wide_text.hpp>

#include <fmt/format.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace casement {

Result<std::unique_ptr<App>> App::create(AppOptions options) {
    // Before the first window, once per process.
    static const auto awareness = win32::declare_per_monitor_dpi_awareness();
    (void)awareness;
    return std::unique_ptr<App>(new win32::Win32App(std::move(options)));
}

}  // namespace casement

namespace casement::win32 {

namespace {

// The engine's completion callbacks arrive through this thread's message
// loop, which needs a single-threaded COM apartment; OleInitialize enters
// one, and drag and drop (RegisterDragDrop on the windows) needs OLE too.
void enter_single_threaded_apartment() { (void)::OleInitialize(nullptr); }


constexpr char runtime_missing_text[] = "Could not find the WebView2 Runtime.";

// Past the engine's bound: the loop's own end and the teardown after it.
constexpr std::chrono::milliseconds end_margin{1000};

}  // namespace

Win32App::Win32App(AppOptions options) : App(std::move(options)) {
    class_name_ = to_wide(App::options().engine.window_class.value_or("casement.window")).value_or(L"casement.window");
}

Win32App::~Win32App() {
    console_end_.reset();
    tear_down();
    if (exit_watch_) exit_watch_->remove_BrowserProcessExited(exit_token_);
}

Result<void> Win32App::prepare_main_thread_impl() {
    enter_single_threaded_apartment();
    // As a closed window ends the program, with status 0.
    console_end_ = ConsoleEndWatch::install(
        loop_link(),
        [this] {
            refuse_new_windows();
            quit_impl(0);
        },
        hold_while_this_thread_runs(engine_close_timeout + end_margin));
    loop_.impl().pre_dispatch = [this](MSG& message) { return translate_menu_chord(message); };
    return {};
}

Result<void> Win32App::ensure_environment(HWND owner, const std::vector<std::string>& scheme_names) {
    if (environment_requested_) return {};
    environment_requested_ = true;
    EngineEnvironmentSettings settings;
    if (options().engine.data_folder) settings.data_folder = to_wide(*options().engine.data_folder).value_or(L"");
    if (settings.data_folder && settings.data_folder->empty()) settings.data_folder.reset();
    // The engine starts once: the first window's schemes are the ones kept off the network.
    settings.browser_arguments =
        browser_arguments_text(with_private_hosts_unresolvable(options().engine.browser_args, scheme_names),
                               automation());
    settings.language = user_ui_language();
    settings.extensions = false;
    HRESULT result = create_engine_environment(
        settings, [this](HRESULT done, ComPtr<ICoreWebView2Environment> environment) {
            environment_ready(done, std::move(environment));
        });
    if (means_runtime_missing(result)) {
        show_missing_runtime_dialog(owner);
        return fail(runtime_missing_text);
    }
    if (FAILED(result)) return fail("cannot create the web engine environment: " + describe(result));
    return {};
}

void Win32App::environment_ready(HRESULT result, ComPtr<ICoreWebView2Environment> environment) {
    if (means_runtime_missing(result)) {
        auto* first = views().empty() ? nullptr : static_cast<Win32WebView*>(views().front().get());
        HWND owner = first && first->window() ? first->window()->handle() : nullptr;
        show_missing_runtime_dialog(owner);
        fatal(runtime_missing_text);
    }
    if (FAILED(result) || !environment) fatal("cannot create the web engine environment: " + describe(result));
    environment_ = std::move(environment);
    auto waiting = std::move(waiting_);
    for (auto& weak : waiting)
        if (auto view = weak.lock(); view && view->alive())
            view->attach_engine(environment_, [](std::string message) { fatal(message); });
}

Result<std::shared_ptr<Win32WebView>> Win32App::open_view(const WindowOptions& window, WebViewSetup setup) {
    auto view = std::make_shared<Win32WebView>(
        window, std::move(setup), options().engine, loop_link(),
        [this](Win32WebView& opener, NewWindowRequest request) { open_popup(opener, std::move(request)); });
    view->on_download_started([this](ICoreWebView2DownloadOperation* operation) { downloads_.started(operation); });
    view->on_badge([this, raw = view.get()](const os::Badge& badge) { badge_set(*raw, badge); });
    // Both come from inside a call of the system's (OLE's, a window
    // message's): the pages hear of them from the loop.
    view->on_file_drop([this, raw = view.get()](const FileDrop& drop) {
        on_loop_with(raw, [this, drop](Win32WebView& found) { file_dropped(found, drop); });
    });
    WindowEvents events;
    events.changed = [this, raw = view.get()](const WindowFacts& before, const WindowFacts& after) {
        on_loop_with(raw, [this, before, after](Win32WebView& found) { window_changed(found, before, after); });
    };
    events.theme_setting_changed = [this] { theme_setting_changed(); };
    events.destroyed = [this, raw = view.get()] { window_destroyed(raw); };
    events.session_ending = [this] { session_ending(); };
    events.taskbar_button_created = [this, raw = view.get()] { taskbar_button_created(raw); };
    if (auto opened = view->open_window(window, class_name_, std::move(events)); !opened)
        return std::unexpected(opened.error());
    view->window()->show();
    return view;
}

Result<std::shared_ptr<WebView>> Win32App::create_window_impl(const WindowOptions& window, WebViewSetup setup) {
    const auto schemes = scheme_names(setup);
    auto view = open_view(window, std::move(setup));
    if (!view) return std::unexpected(view.error());
    if (auto environment = ensure_environment((*view)->window()->handle(), schemes); !environment)
        return std::unexpected(environment.error());
    if (environment_)
        (*view)->attach_engine(environment_, [](std::string message) { fatal(message); });
    else
        waiting_.push_back(*view);
    return std::shared_ptr<WebView>(*view);
}

void Win32App::open_popup(Win32WebView& opener, NewWindowRequest request) {
    // Dropped, the request answers "no window": the page's window.open gets null.
    auto popup = plan_popup(opener);
    if (!popup || !environment_) return;
    const auto window = popup_window(std::move(popup->window), request.requested_bounds(),
                                     work_area_of(opener.window() ? opener.window()->handle() : nullptr));
    auto view = open_view(window, std::move(popup->setup));
    if (!view) return;
    // Counted at once, so that requests made together cannot pass max_popups.
    popup_made(*view, opener);
    (*view)->attach_popup(environment_, std::move(request));
}

void Win32App::show_windows_impl() {
    if (views().empty()) return;
    if (auto* first = static_cast<Win32WebView*>(views().front().get()); first->window())
        first->window()->bring_to_front();
}

void Win32App::on_loop_with(Win32WebView* view, std::function<void(Win32WebView&)> task) {
    loop_.post([this, view, task = std::move(task)] {
        if (auto found = find_view<Win32WebView>([&](const auto& held) { return &held == view; })) task(*found);
    });
}

void Win32App::window_destroyed(Win32WebView* view) {
    // Called from the window procedure: the view is released on the loop.
    on_loop_with(view, [this](Win32WebView& found) { window_closed(found); });
}

void Win32App::theme_setting_changed() {
    // Every top-level window hears the same broadcast; the first reading that
    // differs from the last one reported is the change.
    loop_.post([this] {
        if (auto changed = desktop_theme_.update(desktop_theme())) desktop_theme_changed(*changed);
    });
}

void Win32App::download_ended(bool completed, const std::wstring& path) {
    if (!notices_opened_) {
        notices_opened_ = true;
        os::DownloadNotices::Identity identity;
        identity.name = to_wide(options().engine.window_class.value_or("casement")).value_or(L"casement");
        if (!views().empty())
            if (auto* main = static_cast<Win32WebView*>(views().front().get())->window()) identity.icon = main->icon();
        if (auto made = os::DownloadNotices::create(std::move(identity),
                                                    [this](const std::wstring& file) { notice_clicked(file); }))
            notices_ = std::move(*made);
    }
    // A desktop without a notification area shows no notice; the download is there all the same.
    if (notices_) (void)notices_->show(completed, path);
}

void Win32App::notice_clicked(const std::wstring& file) {
    show_windows_impl();
    if (file.empty()) return;
    // The file's program comes up after, in front; the shell may wait on it.
    if (auto utf8 = to_utf8(file)) workers().spawn([path = std::move(*utf8)] { (void)os::open_with_default(path); });
}

void Win32App::read_desktop_impl(std::function<void(Result<DesktopFacts>)> done) { done(read_desktop_facts()); }

void Win32App::taskbar_button_created(Win32WebView* view) {
    // The first window's button may come before the application holds its view.
    loop_.post([this, view] {
        if (views().empty() || views().front().get() != view || !view->window()) return;
        launcher_window_ready(view->window()->handle());
    });
}

void Win32App::session_ending() {
    refuse_new_windows();
    quit_impl(0);
    // Windows may end the process as soon as the window answers, and a
    // dialog's own loop would keep run() from returning: the end is here.
    if (!loop_.impl().run_until_quit(engine_close_timeout + end_margin)) loop_.quit(exit_status_);
    std::fflush(nullptr);
    std::exit(loop_.impl().status.load());
}

bool Win32App::close_engine() {
    auto watched = environment_.query<ICoreWebView2Environment5>();
    if (!watched) return false;
    auto exited = ComPtr<ICoreWebView2BrowserProcessExitedEventHandler>::adopt(
        make_callback<ICoreWebView2BrowserProcessExitedEventHandler>(
            [this](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
                loop_.quit(exit_status_);
                return S_OK;
            }));
    if (FAILED(watched->add_BrowserProcessExited(exited.get(), &exit_token_))) return false;
    exit_watch_ = std::move(watched);
    for (const auto& view : views()) static_cast<Win32WebView&>(*view).close_engine();
    return true;
}

void Win32App::quit_impl(int status) {
    if (ending_) return;
    ending_ = true;
    // An open menu's own loop would keep the program running until it closed.
    ::EndMenu();
    refuse_new_windows();
    exit_status_ = status;
    // Closing the web views lets the engine write its profile (cookies) and
    // end; the loop ends when its process has, or after the bound.
    if (!close_engine()) return loop_.quit(status);
    loop_.post_after(engine_close_timeout, [this] { loop_.quit(exit_status_); });
}

void Win32App::popup_menu_impl(WebView& view, MenuTree menu, std::optional<Point> at, MenuDone done) {
    auto* window = static_cast<Win32WebView&>(view).window();
    if (!popups_) {
        auto made = PopupMenus::create([this](std::function<void()> task) { loop_.post(std::move(task)); });
        if (!made) return App::popup_menu_impl(view, std::move(menu), at, std::move(done));
        popups_ = std::move(*made);
    }
    popups_->show(window ? window->handle() : nullptr, menu, at, std::move(done));
}

void Win32App::set_window_menu_impl(WebView& view, std::optional<MenuTree> menu, MenuChosen on_chosen) {
    // A tree the backend cannot make (past its bounds) leaves the window's menu as it was.
    (void)static_cast<Win32WebView&>(view).set_window_menu(std::move(menu), std::move(on_chosen));
}

std::unique_ptr<TrayIcon> Win32App::create_tray_icon_impl(const TrayIconSetup& setup, TrayCallbacks callbacks) {
    if (!tray_host_) {
        auto made = TrayHost::create();
        if (!made) return nullptr;  // an unseen icon
        tray_host_ = std::move(*made);
    }
    return Win32TrayIcon::create(tray_host_, setup, std::move(callbacks));
}

bool Win32App::translate_menu_chord(MSG& message) const {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
    for (const auto& view : views())
        if (const auto* menu = static_cast<const Win32WebView&>(*view).window_menu(); menu && menu->translate(message))
            return true;
    return false;
}

}  // namespace casement::win32
