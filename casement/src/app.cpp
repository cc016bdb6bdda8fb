/*
 * Keeps the registry of open windows and takes the application from start to shutdown. run first
 * tries to hand over to an instance already running, then starts the loop, which prepares the
 * backend before the program's callback makes its windows. New windows and page-opened popups
 * enter views_ through adopt_view and leave it through window_closed or all_windows_gone, which
 * also report their last document as gone. Badge and progress changes gather in one wanted state,
 * sent on at a limited rate.
 */
#include <casement/app.hpp>
#include <casement/fatal.hpp>
#include <casement/live_window.hpp>

#include "loop_link.hpp"

#include "os/instance_channel.hpp"
#include "os/launcher_badge.hpp"

#include <casement/os.hpp>

#include <algorithm>

namespace casement {

namespace {

// A desktop without a notification area: the icon is kept, unseen.
class UnseenTrayIcon final : public TrayIcon {
public:
    void update(const TrayIconSetup&) override {}
};

// Plain ASCII ranges, independent of the locale: the UTF-8 bytes of an accented letter are
// refused.
bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
}

Result<void> check_label(const std::string& label, const char* what) {
    if (label.empty()) return fail(std::string("a ") + what + " needs a label");
    if (!std::ranges::all_of(label, is_label_char))
        return fail(std::string("the label `") + label + "` of a " + what +
                    " may only hold letters, digits and - / : _");
    return {};
}

// How long a second start waits for the running instance to answer.
constexpr auto instance_answer_timeout = std::chrono::seconds(5);

}  // namespace

App::App(AppOptions options)
    : options_(std::move(options)),
      automation_(os::environment_variable("CASEMENT_WEBVIEW_AUTOMATION") == "true"),
      link_(std::make_shared<LoopLink>(loop_)) {}

App::~App() { tear_down(); }

// all_windows_gone leaves views_ empty, so a later call has no windows left to report.
void App::tear_down() {
    link_->detach();
    all_windows_gone();
}

void App::read_desktop(std::function<void(Result<DesktopFacts>)> done) {
    loop_.post([this, done = std::move(done)]() mutable { read_desktop_impl(std::move(done)); });
}

void App::window_changed(WebView& view, const WindowFacts& before, const WindowFacts& after) {
    if (!window_observer_) return;
    for (auto change : window_changes(before, after)) window_observer_(view, change, after);
}

void App::desktop_theme_changed(std::optional<WindowTheme> preference) {
    if (theme_observer_) theme_observer_(preference);
    for (const auto& view : views_) {
        // A window with a theme of its own looks the same after the change, so its observer hears
        // nothing.
        if (view->window_options().theme) continue;  // the program's own theme stays
        view->read_window({.scale = false, .theme = true},
                          [this, weak = std::weak_ptr<WebView>(view)](Result<WindowFacts> facts) {
                              // The reading may arrive after the window has gone. The weak
                              // reference keeps the callback from prolonging its life, and a
                              // failed reading is dropped.
                              auto held = weak.lock();
                              if (facts && held && window_observer_)
                                  window_observer_(*held, WindowChange::theme_changed, *facts);
                          });
    }
}

// The default for a backend without desktop facts: done still gets its one answer, an error.
void App::read_desktop_impl(std::function<void(Result<DesktopFacts>)> done) {
    done(fail("this backend cannot read the desktop"));
}

WorkerPool& App::workers() {
    if (!workers_) workers_ = std::make_unique<WorkerPool>();
    return *workers_;
}

// Window labels and web view labels are two separate name spaces: each must be unique among its
// own kind, but a window may share its label with a web view, as the popups of plan_popup do.
Result<void> App::check_new_window(const WindowOptions& window, const WebViewSetup& setup) {
    if (!loop_.on_loop_thread()) return fail("windows are created on the main thread");
    if (!running_) return fail("windows are created once the application is running");
    if (closing_) return fail("the application is shutting down");
    if (auto valid = check_label(window.label, "window"); !valid) return valid;
    if (auto valid = check_label(setup.label, "web view"); !valid) return valid;
    for (const auto& view : views_) {
        if (view->window_label() == window.label)
            return fail("a window labelled `" + window.label + "` already exists");
        if (view->label() == setup.label) return fail("a web view labelled `" + setup.label + "` already exists");
    }
    return {};
}

Result<std::shared_ptr<WebView>> App::create_window(const WindowOptions& window, WebViewSetup setup) {
    if (auto allowed = check_new_window(window, setup); !allowed) return std::unexpected(allowed.error());
    auto view = create_window_impl(window, std::move(setup));
    if (view) adopt_view(*view);
    return view;
}

std::optional<App::Popup> App::plan_popup(const WebView& opener) {
    if (!running_ || closing_) return std::nullopt;
    // Only windows with an opener count towards the limit, so the program's own windows never use
    // it up.
    if (std::ranges::count_if(views_, [](const auto& view) { return !view->opener_label().empty(); }) >=
        static_cast<std::ptrdiff_t>(max_popups))
        return std::nullopt;
    std::string label;
    // The counter only goes up, so the label of a closed popup is not handed out again. The loop
    // steps over labels the program took itself: with a window named popup-1 open, the first popup
    // becomes popup-2.
    do label = "popup-" + std::to_string(++popups_opened_);
    while (std::ranges::any_of(views_, [&](const auto& view) {
        return view->window_label() == label || view->label() == label;
    }));
    // Both are copies, so the changes below leave the opener as it is.
    Popup popup{opener.window_options(), opener.setup()};
    // The page asked for the size and place; states of the opener's are not the popup's.
    WindowOptions& window = popup.window;
    window.label = label;
    window.x.reset();
    window.y.reset();
    window.min_width.reset();
    window.min_height.reset();
    window.max_width.reset();
    window.max_height.reset();
    window.center = false;
    window.maximized = false;
    window.fullscreen = false;
    window.visible = true;
    window.focus = true;
    if (const auto& make = opener.setup().popup_setup) {
        popup.setup = make(label);
        // Set after the call, because the result of make replaces the whole setup. make refers to
        // the opener's setup, not to the popup's, and so survives that assignment.
        popup.setup.popup_setup = make;  // for the popup's own popups
    }
    // Set last, so the label holds whether the setup was copied from the opener or made for the
    // popup.
    popup.setup.label = label;
    popup.setup.start_url.clear();  // the page navigates it
    return popup;
}

void App::popup_made(const std::shared_ptr<WebView>& view, const WebView& opener) {
    // The opener must be recorded before adopt_view, whose observer may already ask whether this
    // window is a popup.
    view->opener_label_ = opener.window_label();
    adopt_view(view);
}

void App::badge_set(const WebView& from, const os::Badge& badge) {
    // A popup's page keeps its badge to itself.
    if (!from.opener_label().empty()) return;
    if (!launcher_wanted_) launcher_wanted_ = std::make_unique<os::LauncherState>();
    // Only the badge is replaced; the progress in the same state stays, as the badge does in
    // downloads_progress.
    launcher_wanted_->badge = badge;
    launcher_changed();
}

void App::downloads_progress(std::optional<double> progress) {
    if (!launcher_wanted_) launcher_wanted_ = std::make_unique<os::LauncherState>();
    launcher_wanted_->progress = progress;
    launcher_changed();
}

void App::launcher_window_ready(void* native_window) {
    if (auto* badge = launcher_badge()) badge->window_ready(native_window);
}

os::LauncherBadge* App::launcher_badge() {
    // Without a desktop entry there is no launcher item to address, and badge and progress changes
    // go no further than the wanted state.
    if (!options_.engine.desktop_entry) return nullptr;
    if (!launcher_badge_) launcher_badge_ = std::make_unique<os::LauncherBadge>(*options_.engine.desktop_entry);
    return launcher_badge_.get();
}

void App::launcher_changed() {
    // While a send is waiting, further changes need no timer of their own: the waiting one reads
    // the wanted state when it fires, so a burst ends in one send of the latest values.
    if (!launcher_badge() || launcher_send_waiting_) return;
    const auto since = std::chrono::steady_clock::now() - launcher_sent_at_;
    if (since >= badge_interval) return send_launcher_state();
    launcher_send_waiting_ = true;
    // The cast cuts off fractions of a millisecond; the extra one keeps the timer from firing
    // before the interval is over. With 100.6 ms left it waits 101.
    loop_.post_after(std::chrono::duration_cast<std::chrono::milliseconds>(badge_interval - since) +
                         std::chrono::milliseconds(1),
                     [this] {
                         launcher_send_waiting_ = false;
                         send_launcher_state();
                     });
}

void App::send_launcher_state() {
    // An unchanged state is not sent and does not restart the interval. launcher_badge_ exists
    // here, since launcher_changed has made it before any send.
    if (!launcher_wanted_ || (launcher_shown_ && *launcher_shown_ == *launcher_wanted_)) return;
    launcher_badge_->show(*launcher_wanted_);
    launcher_shown_ = std::make_unique<os::LauncherState>(*launcher_wanted_);
    launcher_sent_at_ = std::chrono::steady_clock::now();
}

void App::window_closed(WebView& view) {
    // Must come before document_changed, which takes a missing document for a departed one only
    // once the view is no longer alive.
    view.mark_closed();
    document_changed(view);
    const auto gone = std::ranges::find_if(views_, [&](const auto& held) { return held.get() == &view; });
    // Already removed, for instance when all_windows_gone has emptied the registry; the quit rule
    // must not run again.
    if (gone == views_.end()) return;
    // Kept until the rules below have run: the registry may hold the last reference.
    auto keep = *gone;
    views_.erase(gone);
    const bool own_windows_left =
        std::ranges::any_of(views_, [](const auto& held) { return held->opener_label().empty(); });
    // Popups do not keep the program running: once the last window without an opener closes, it
    // quits even if popups are still open.
    if (!own_windows_left && options_.quit_when_last_window_closes && !closing_) {
        refuse_new_windows();
        quit_impl(0);
    }
}

void App::all_windows_gone() {
    // The registry is emptied first, so a window_closed call made during the loop finds nothing to
    // erase and cannot disturb the iteration.
    auto views = std::exchange(views_, {});
    for (auto& view : views) {
        view->mark_closed();
        document_changed(*view);
    }
}

void App::adopt_view(const std::shared_ptr<WebView>& view) {
    // The hook holds a raw pointer because the view owns the hook: a shared pointer would keep the
    // view alive through itself.
    view->document_hook_ = [this, raw = view.get()] { document_changed(*raw); };
    // Registered before the observer runs, so the observer already meets the view in the registry.
    views_.push_back(view);
    if (opened_observer_) opened_observer_(*view);
}

void App::quit() {
    if (closing_) return;
    refuse_new_windows();
    quit_impl(0);
}

void App::document_changed(WebView& view) {
    auto now = view.top_document();
    // Between two documents the engine holds none for a moment: the last one
    // has gone only once another is there, or with the window.
    if (!now && view.alive()) return;
    auto known = std::exchange(view.known_document_, now);
    // Nothing is reported for a first document or for the same one seen again. Going from A to B,
    // the gap between them leaves A known, and B's arrival reports A as gone.
    if (!known || (now && now->document == known->document)) return;
    if (document_observer_) document_observer_(view, *known);
}

void App::popup_menu(WebView& view, MenuTree menu, std::optional<Point> at, MenuDone done) {
    popup_menu_impl(view, std::move(menu), at, std::move(done));
}

void App::set_window_menu(WebView& view, std::optional<MenuTree> menu, MenuChosen on_chosen) {
    set_window_menu_impl(view, std::move(menu), std::move(on_chosen));
}

std::unique_ptr<TrayIcon> App::create_tray_icon(const TrayIconSetup& setup, TrayCallbacks callbacks) {
    if (auto icon = create_tray_icon_impl(setup, std::move(callbacks))) return icon;
    return std::make_unique<UnseenTrayIcon>();
}

void App::popup_menu_impl(WebView&, MenuTree, std::optional<Point>, MenuDone done) {
    // No menu can be shown, so the caller hears at once that nothing was chosen.
    if (done) done(std::nullopt);
}

void App::set_window_menu_impl(WebView&, std::optional<MenuTree>, MenuChosen) {}

std::unique_ptr<TrayIcon> App::create_tray_icon_impl(const TrayIconSetup&, TrayCallbacks) { return nullptr; }

// True means the running instance has shown itself and this start should end; in every other case
// the start goes on.
bool App::hand_over_or_listen() {
    // One instance per engine data folder.
    if (!options_.single_instance || !options_.engine.data_folder) return false;
    const std::filesystem::path instance_folder = *options_.engine.data_folder;
    switch (os::ask_running_instance_to_show(instance_folder, instance_answer_timeout)) {
        case os::Handover::shown: return true;
        case os::Handover::no_instance:
            // Without a channel this start still runs; a later one then meets
            // the engine's profile lock as before.
            if (auto listener = os::InstanceListener::listen(instance_folder, loop_, [this] {
                    show_windows_impl();
                    if (second_start_observer_) second_start_observer_();
                }))
                instance_listener_ = std::move(*listener);
            return false;
        case os::Handover::no_answer:
            // Someone holds the channel but does not answer: the start goes on
            // and ends at the profile lock with its fatal error.
            return false;
    }
    return false;
}

int App::run(std::function<Result<void>(App&)> on_ready) {
    if (hand_over_or_listen()) return 0;
    // Posted, not called, so that it runs on the loop's thread, where check_new_window allows
    // windows.
    loop_.post([this, on_ready = std::move(on_ready)] {
        if (auto started = prepare_main_thread_impl(); !started) fatal(started.error().message);
        // Set before on_ready, which could not create a window otherwise.
        running_ = true;
        if (auto ready = on_ready(*this); !ready) fatal("Failed to setup app: " + ready.error().message);
    });
    return loop_.run();
}

}  // namespace casement
