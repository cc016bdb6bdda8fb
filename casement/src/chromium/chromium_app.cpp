#include "chromium/chromium_app.hpp"

#include "chromium/cdp/browser.hpp"
#include "chromium/cdp/runtime.hpp"
#include "chromium/cdp/target.hpp"
#include "chromium/engine_command_line.hpp"
#include "chromium/engine_session_bus.hpp"
#include "chromium/missing_engine.hpp"
#include "chromium/profile_lock.hpp"
#include "os/color_scheme.hpp"
#include "os/instance_channel.hpp"
#include "event_loop_impl.hpp"
#include "loop_link.hpp"
#include "os/process.hpp"
#include "private_scheme.hpp"

#include <casement/chromium/devtools.hpp>
#include <casement/fatal.hpp>
#include <casement/os.hpp>
#include <casement/os_open.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace casement {

Result<std::unique_ptr<App>> App::create(AppOptions options) {
    return std::unique_ptr<App>(new chromium::ChromiumApp(std::move(options)));
}

}  // namespace casement

namespace casement::chromium {

namespace {

// The engine's process group, killed on any exit path (fatal errors included)
// so that no engine process outlives the program.
std::atomic<pid_t> running_engine_group{0};

extern "C" void kill_engine_at_exit() {
    if (auto group = running_engine_group.exchange(0); group > 0) os::kill_process_group(group);
}

void remember_engine_group(pid_t group) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(kill_engine_at_exit); });
    running_engine_group = group;
}

void trace_message(const char* direction, const std::string& message) {
    static const auto start = std::chrono::steady_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Only the envelope: parameters and results carry page secrets (the
    // bridge's call token travels in scripts and request headers).
    auto json = nlohmann::json::parse(message, nullptr, false);
    std::string what = "(unparsable)";
    if (json.is_object()) {
        what = json.value("method", std::string());
        if (json.contains("id")) what += fmt::format(" id={}", json["id"].dump());
        if (json.contains("sessionId")) what += " session=" + json.value("sessionId", std::string()).substr(0, 8);
        if (json.contains("error")) what += " error";
    }
    fmt::print(stderr, "[devtools {:>7} ms] {} {} ({} bytes)\n", ms, direction, what, message.size());
}

constexpr int exit_wait_attempts = 250;  // × 20 ms
constexpr auto exit_wait_step = std::chrono::milliseconds(20);
constexpr auto graceful_close_timeout = std::chrono::seconds(10);

}  // namespace

ChromiumApp::ChromiumApp(AppOptions options) : App(std::move(options)) {}

ChromiumApp::~ChromiumApp() {
    tear_down();
    // Icons the pages still hold leave the desktop while the loop exists.
    trays_.reset();
    stop_engine_now();
}

std::unique_ptr<TrayIcon> ChromiumApp::create_tray_icon_impl(const TrayIconSetup& setup, TrayCallbacks callbacks) {
    // A headless test run stays off the desktop of whoever runs it.
    if (options().headless) return nullptr;
    if (!trays_)
        // An icon docked in an XEmbed tray shows its menu as the windows' popups do, over the icon.
        trays_ = std::make_unique<os::LinuxTrays>(
            loop_.impl().io, loop_link(),
            [this](const MenuTree& menu, std::uint32_t x_window, std::function<void(std::optional<std::uint64_t>)> done) {
                gtk_popups().popup(x_window, menu, std::nullopt, std::move(done));
            });
    return trays_->create(setup, std::move(callbacks));
}

void ChromiumApp::stop_engine_now() {
    if (pipe_) pipe_->close();
    if (engine_pid_ > 0) {
        os::kill_process_group(engine_pid_);
        os::reap(engine_pid_);
        engine_pid_ = -1;
    }
    running_engine_group = 0;
}

Result<void> ChromiumApp::ensure_engine(const std::vector<std::string>& scheme_names) {
    if (engine_started_) {
        if (cdp_->closed()) return fail("the web engine is no longer running");
        return {};
    }
    auto executable = locate_engine(options().engine_executable);
    if (!executable) {
        report_missing_engine(!options().headless);
        return fail("Could not find the Chromium web engine.");
    }
    // The engine's windows are X11 clients; without a display it would only
    // end with an exit status of its own.
    if (!options().headless && os::environment_variable("DISPLAY").value_or("").empty())
        return fail("cannot open a window: no X display (the DISPLAY environment variable is not set); "
                    "start the program from a desktop session");
    // Watching starts before the engine, so that none of its windows is missed.
    if (!options().headless) {
        auto keeper = x11::WindowKeeper::start(
            options().engine.window_class.value_or(""), !options().engine.browser_windows_enabled,
            [this, link = loop_link()](std::size_t number, const WindowFacts& before, const WindowFacts& after) {
                link->post([this, number, before, after] {
                    auto view = find_view<ChromiumWebView>([&](const auto& v) { return v.window_number() == number; });
                    if (view) window_changed(*view, before, after);
                });
            });
        if (!keeper) return fail("cannot open a window: " + keeper.error().message);
        windows_ = std::move(*keeper);
    }
    // The desktop's theme, as its settings portal tells of changes.
    if (!settings_watch_)
        settings_watch_ = os::SettingsWatch::open(loop_.impl().io, [this](std::optional<WindowTheme> preference) {
            desktop_theme_changed(preference);
        });
    // A write to a pipe whose reader died must be an error result, not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    EngineLaunch launch;
    launch.executable = *executable;
    launch.profile_folder = options().engine.data_folder;
    // The engine starts once: the first window's schemes are the ones kept off the network.
    launch.browser_args = with_private_hosts_unresolvable(options().engine.browser_args, scheme_names);
    launch.headless = options().headless;
    launch.as_root = os::running_as_root();
    launch.automation = automation();
    launch.window_class = options().engine.window_class;
    if (launch.profile_folder) {
        if (auto made = os::create_private_directory(*launch.profile_folder); !made)
            return fail("cannot use the profile folder: " + made.error().message);
        if (auto owner = live_profile_owner(*launch.profile_folder))
            return fail(fmt::format("another instance is already running with the profile folder {} (engine process {}); "
                                    "close it before starting a new one",
                                    *launch.profile_folder, *owner));
    }

    // The program keeps no log, so the engine's own chatter is dropped unless
    // someone is debugging the backend.
    bool trace = os::environment_variable("CASEMENT_TRACE_DEVTOOLS") == "1";
    // A headless engine makes no windows, so it has no menus to offer.
    std::vector<std::pair<std::string, std::string>> environment;
    // A click on one of the engine's notifications brings the program to the front.
    if (!launch.headless)
        environment = engine_session_bus_environment([link = loop_link(), this] {
            link->post([this] { show_windows_impl(); });
        });
    // The engine reads its desktop entry's name from here (its wrapper script would set it).
    if (options().engine.desktop_entry) environment.emplace_back("CHROME_DESKTOP", *options().engine.desktop_entry);
    auto child = os::spawn_with_pipe(engine_command_line(launch), !trace, environment);
    if (!child) return fail("cannot start the web engine " + executable->string() + ": " + child.error().message);
    engine_pid_ = child->pid;
    remember_engine_group(child->pid);
    if (windows_) windows_->set_engine(child->pid);
    engine_started_ = true;

    // For debugging the backend: every message on the pipe, timed, on standard error.
    // Room for the largest page payload, base64-encoded, with its envelope.
    constexpr std::size_t message_limit = 3 * max_page_payload_bytes;
    pipe_ = std::make_shared<EnginePipe>(loop_.impl().io, child->to_child, child->from_child, message_limit);
    cdp_ = std::make_shared<DevToolsConnection>([weak = std::weak_ptr<EnginePipe>(pipe_), trace](std::string message) {
        if (trace) trace_message("->", message);
        if (auto pipe = weak.lock()) pipe->send(std::move(message));
    });
    cdp::deliver_events(*cdp_, [this](const cdp::SessionEvent& event) { on_event(event); });
    pipe_->start([cdp = cdp_, trace](std::string message) {
                     if (trace) trace_message("<-", message);
                     cdp->receive(message);
                 },
                 [this](std::string reason) { on_pipe_closed(reason); },
                 [cdp = cdp_](const OversizedMessage& message) { cdp->receive_oversized(message); });
    cdp::target::set_discover_targets(*cdp_, cdp::browser_session, true);
    cdp::browser::report_downloads(*cdp_, cdp::browser_session);
    // Targets no web view owns are held at their start from now on.
    foreign_ = std::make_unique<ForeignTargets>(cdp_, scheme_names);
    foreign_->start();
    // The engine offers no switch that removes its developer tools or its
    // browser pages, so any that opens is closed at once.
    browser_pages_ = std::make_unique<BrowserPages>(
        BrowserPageRules{.developer_tools_allowed = options().engine.devtools_enabled,
                         .browser_pages_allowed = options().engine.browser_windows_enabled},
        [cdp = cdp_](const std::string& target_id) {
            cdp::target::close_target(*cdp, cdp::browser_session, target_id);
        });
    return {};
}

Result<std::shared_ptr<WebView>> ChromiumApp::create_window_impl(const WindowOptions& window, WebViewSetup setup) {
    if (auto started = ensure_engine(scheme_names(setup)); !started) return std::unexpected(started.error());
    auto view = std::make_shared<ChromiumWebView>(window, std::move(setup), options().engine, cdp_, loop_link());
    view->on_badge([this, raw = view.get()](const os::Badge& badge) { badge_set(*raw, badge); });
    view->on_drop([this, raw = view.get()](const FileDrop& drop) { file_dropped(*raw, drop); });
    if (windows_) {
        // Size limits wait until the view has fitted the window to its entry.
        auto number = windows_->add_window(window);
        view->when_sized([keeper = windows_.get(), number] { keeper->window_sized(number); });
        view->set_native_window(native_window(number));
    }
    // The engine starts with one window of its own; the first web view takes it.
    if (!initial_target_claimed_ && awaiting_initial_target_.empty())
        awaiting_initial_target_.push_back(view);
    else
        open_new_target(view);
    return std::shared_ptr<WebView>(view);
}

void ChromiumApp::show_windows_impl() {
    if (windows_) windows_->show_first();
}

void ChromiumApp::open_new_target(const std::shared_ptr<ChromiumWebView>& view) {
    browser_pages_->making_window();
    cdp::target::create_target(*cdp_, cdp::browser_session, blank_document, true,
                               [this, weak = std::weak_ptr<ChromiumWebView>(view)](Result<std::string> target_id) {
                                   browser_pages_->window_made(target_id.value_or(""));
                                   auto view = weak.lock();
                                   if (!view || !view->alive()) return;
                                   // The engine's end is reported with its status.
                                   if (!target_id && cdp_->closed()) return;
                                   if (!target_id) fatal("cannot open a window: " + target_id.error().message);
                                   give_target(view, std::move(*target_id));
                               });
}

void ChromiumApp::give_target(const std::shared_ptr<ChromiumWebView>& view, std::string target_id) {
    view->attach(std::move(target_id), [this](const std::string& message) {
        // When the pipe has closed, the calls in flight fail first; the
        // engine's own end, with its exit status, is what is reported then.
        if (!shutting_down_ && !cdp_->closed()) fatal("cannot set up the window: " + message);
    });
}

void ChromiumApp::on_event(const cdp::SessionEvent& event) {
    if (!event.session.empty()) {
        // Held through the handler, which may close views.
        if (auto view = find_view<ChromiumWebView>([&](const auto& v) { return v.owns_session(event.session); })) {
            view->handle_event(event);
            return;
        }
        if (foreign_ && foreign_->owns_session(event.session)) foreign_->handle_event(event);
        return;
    }
    auto page_target = [&](const cdp::target::TargetInfo& info, bool created) {
        if (info.type == "page" && created && !initial_target_claimed_ && !awaiting_initial_target_.empty()) {
            initial_target_claimed_ = true;
            browser_pages_->claimed(info.target_id);
            auto view = awaiting_initial_target_.front();
            awaiting_initial_target_.pop_front();
            give_target(view, info.target_id);
            return;
        }
        browser_pages_->reported(info, created);
    };
    std::visit(cdp::Overloaded{
                   [&](const cdp::target::AttachedToTarget& attached) {
                       if (adopt_popup(attached)) return;
                       if (foreign_) foreign_->attached(event.session, attached);
                   },
                   [&](const cdp::target::DetachedFromTarget& detached) {
                       if (foreign_) foreign_->detached(detached);
                   },
                   [&](const cdp::target::TargetCreated& created) { page_target(created.target, true); },
                   [&](const cdp::target::TargetInfoChanged& changed) { page_target(changed.target, false); },
                   [&](const cdp::browser::DownloadWillBegin& begun) { download_begun(begun); },
                   [&](const cdp::browser::DownloadProgress& progress) { download_progressed(progress); },
                   [&](const cdp::target::TargetDestroyed& destroyed) {
                       browser_pages_->gone(destroyed.target_id);
                       window_gone(destroyed.target_id);
                   },
                   [](const auto&) {},
               },
               event.event);
}

ChromiumWebView::NativeWindow ChromiumApp::native_window(std::size_t number) {
    return {.number = number,
            .read = [keeper = windows_.get(), number](std::function<void(Result<WindowFacts>)> done) {
                done(keeper->window_facts(number));
            },
            .toggle_maximize = [keeper = windows_.get(), number] { keeper->toggle_maximize(number); },
            .minimize = [keeper = windows_.get(), number] { keeper->minimize(number); },
            .toggle_fullscreen = [keeper = windows_.get(), number] { keeper->toggle_fullscreen(number); },
            .close = [keeper = windows_.get(), number] { keeper->close(number); },
            .desktop_theme =
                [this, link = loop_link()](std::function<void(std::optional<WindowTheme>)> done) {
                    // The portal may take its time: never on the main thread.
                    workers().spawn([link, done = std::move(done)]() mutable {
                        auto theme = os::desktop_color_scheme();
                        link->post([done = std::move(done), theme] { done(theme); });
                    });
                }};
}

void ChromiumApp::read_desktop_impl(std::function<void(Result<DesktopFacts>)> done) {
    if (!windows_) return done(fail("there is no display"));
    windows_->read_desktop([this, link = loop_link(), done = std::move(done)](Result<DesktopFacts> desktop) mutable {
        link->post([this, done = std::move(done), desktop = std::move(desktop)]() mutable {
            if (!desktop || views().empty()) return done(std::move(desktop));
            // X11 has one scale for every monitor: the engine's.
            views().front()->read_window({.scale = true, .theme = false}, [done = std::move(done), desktop = std::move(*desktop)](Result<WindowFacts> window) mutable {
                if (window)
                    for (auto& monitor : desktop.monitors) monitor.scale_factor = window->scale_factor;
                done(std::move(desktop));
            });
        });
    });
}

bool ChromiumApp::adopt_popup(const cdp::target::AttachedToTarget& attached) {
    const auto& target = attached.target;
    if (target.type != "page" || target.opener_id.empty() || attached.session_id.empty()) return false;
    auto opener = find_view<ChromiumWebView>([&](const auto& v) { return v.target_id() == target.opener_id; });
    if (!opener) return false;
    auto popup = plan_popup(*opener);
    if (!popup) {
        // Let go as a foreign target, kept off the private hosts: a paused
        // popup can hold up its opener's renderer, which it may share. The
        // opener's window.open gets a window that is closed at once.
        if (foreign_) foreign_->attached(std::string(), attached);
        cdp::target::close_target(*cdp_, cdp::browser_session, target.target_id);
        return true;
    }
    auto view = std::make_shared<ChromiumWebView>(popup->window, std::move(popup->setup), options().engine, cdp_,
                                                  loop_link());
    // The engine sizes and places a popup as its page asked; the keeper gives it the program's caption and icon.
    if (windows_) view->set_native_window(native_window(windows_->add_window(popup->window, true)));
    popup_made(view, *opener);
    view->adopt(target.target_id, attached.session_id,
                [this, target_id = target.target_id, session = attached.session_id](const std::string&) {
                    // A popup that closes itself while it is set up is no fault of the program's.
                    if (shutting_down_ || cdp_->closed()) return;
                    // Let go first: paused, it could hold up its opener's renderer.
                    cdp::runtime::run_if_waiting_for_debugger(*cdp_, session);
                    cdp::target::close_target(*cdp_, cdp::browser_session, target_id);
                });
    return true;
}

void ChromiumApp::download_begun(const cdp::browser::DownloadWillBegin& begun) {
    if (downloads_.size() >= max_downloads) return;
    downloads_[begun.guid] = Download{begun.suggested_filename, 0, 0};
}

void ChromiumApp::download_progressed(const cdp::browser::DownloadProgress& progress) {
    auto found = downloads_.find(progress.guid);
    if (found == downloads_.end()) return;
    using State = cdp::browser::DownloadProgress::State;
    if (progress.state == State::in_progress) {
        found->second.total = progress.total_bytes;
        found->second.received = progress.received_bytes;
    } else {
        const auto name = progress.file_path.empty()
                              ? found->second.name
                              : std::filesystem::path(progress.file_path).filename().string();
        downloads_.erase(found);
        download_ended(name, progress.file_path, progress.state == State::completed);
    }
    // One bar for all: what has arrived of what is known.
    double total = 0, received = 0;
    for (const auto& [id, download] : downloads_) {
        total += download.total;
        received += std::min(download.received, download.total);
    }
    if (downloads_.empty())
        downloads_progress(std::nullopt);
    else
        downloads_progress(total > 0 ? received / total : 0.0);
}

void ChromiumApp::download_ended(const std::string& name, const std::string& path, bool completed) {
    if (!notifier_opened_) {
        notifier_opened_ = true;
        const auto entry = options().engine.desktop_entry.value_or("");
        const auto stem = std::filesystem::path(entry).stem().string();
        notifier_ = os::DesktopNotifier::open(loop_.impl().io,
                                              {options().engine.window_class.value_or(stem), stem, stem});
    }
    if (!notifier_) return;
    if (!completed) {
        notifier_->notify("Download failed", name, {{"default", "Show"}}, [this](const std::string& key) {
            if (key == "default") show_windows_impl();
        });
        return;
    }
    // "default": a click on the notice itself, which brings the program to the front.
    notifier_->notify("Download complete", name, {{"default", "Show"}, {"open", "Open"}, {"show", "Show in folder"}},
                      [this, path](const std::string& key) {
                          if (key == "default") return show_windows_impl();
                          if (path.empty()) return;
                          // Both ask other programs and may wait on them.
                          if (key == "open")
                              workers().spawn([path] { (void)os::open_with_default(path); });
                          else if (key == "show")
                              workers().spawn([path] {
                                  (void)os::show_items(std::filesystem::path(path).parent_path().string(), {path});
                              });
                      });
}

void ChromiumApp::window_gone(const std::string& target_id) {
    if (target_id.empty()) return;
    auto view = find_view<ChromiumWebView>([&](const auto& v) { return v.target_id() == target_id; });
    if (!view) return;
    if (auto number = view->window_number()) {
        if (window_menus_) window_menus_->window_gone(*number);
        // The keeper may have seen the X window go first: the id is the one the popup was shown over.
        if (auto shown = popup_windows_.find(*number); shown != popup_windows_.end()) {
            popups_->dismiss_over(shown->second);
            popup_windows_.erase(shown);
        }
    }
    window_closed(*view);
}

void ChromiumApp::popup_menu_impl(WebView& view, MenuTree menu, std::optional<casement::Point> at, MenuDone done) {
    auto* chromium = dynamic_cast<ChromiumWebView*>(&view);
    const auto number = chromium ? chromium->window_number() : std::nullopt;
    const auto x_window = windows_ && number ? windows_->window_id(*number) : std::nullopt;
    if (!x_window || !view.alive()) {
        if (done) done(std::nullopt);
        return;
    }
    popup_windows_[*number] = *x_window;
    gtk_popups().popup(*x_window, std::move(menu), at, std::move(done));
}

os::GtkPopups& ChromiumApp::gtk_popups() {
    if (!popups_)
        popups_ = std::make_unique<os::GtkPopups>(
            [link = loop_link()](std::function<void()> task) { return link->post(std::move(task)); });
    return *popups_;
}

void ChromiumApp::set_window_menu_impl(WebView& view, std::optional<MenuTree> menu, MenuChosen on_chosen) {
    auto* chromium = dynamic_cast<ChromiumWebView*>(&view);
    const auto number = chromium ? chromium->window_number() : std::nullopt;
    // Headless: no desktop to show it, no keyboard to press its chords.
    if (!windows_ || !number || !view.alive()) return;
    if (!window_menus_)
        window_menus_ = std::make_unique<WindowMenus>(
            loop_.impl().io, *windows_,
            [link = loop_link()](std::function<void()> task) { return link->post(std::move(task)); });
    window_menus_->set(*number, std::move(menu), std::move(on_chosen));
}

Result<void> ChromiumApp::prepare_main_thread_impl() {
    end_signals_.emplace(loop_.impl().io, SIGTERM, SIGHUP, SIGINT);
    end_signals_->async_wait([this](const std::error_code& error, int) {
        if (error) return;  // the loop is going
        refuse_new_windows();
        quit_impl(0);
    });
    return {};
}

void ChromiumApp::quit_impl(int status) {
    if (shutting_down_) return;
    shutting_down_ = true;
    refuse_new_windows();
    exit_status_ = status;
    if (!cdp_ || cdp_->closed()) {
        if (!cdp_) loop_.quit(status);
        return;  // the pipe's end is being handled and will quit
    }
    // Closing the browser lets it write its profile (cookies) before it exits.
    cdp::browser::close(*cdp_, cdp::browser_session);
    loop_.post_after(graceful_close_timeout, [this] {
        if (engine_pid_ <= 0) return;
        stop_engine_now();
        loop_.quit(exit_status_);
    });
}

void ChromiumApp::on_pipe_closed(const std::string& reason) {
    pipe_closed_reason_ = reason;
    cdp_->close(reason);
    wait_for_engine_exit(exit_wait_attempts);
}

void ChromiumApp::wait_for_engine_exit(int attempts_left) {
    if (engine_pid_ <= 0) return;
    auto status = os::try_reap(engine_pid_);
    if (!status && attempts_left > 0) {
        loop_.post_after(exit_wait_step, [this, attempts_left] { wait_for_engine_exit(attempts_left - 1); });
        return;
    }
    if (!status) {
        os::kill_process_group(engine_pid_);
        status = os::reap(engine_pid_);
    }
    // Helpers of the engine (zygote, renderers) share its group; end them too.
    os::kill_process_group(engine_pid_);
    engine_pid_ = -1;
    running_engine_group = 0;
    engine_ended(*status);
}

void ChromiumApp::engine_ended(const os::ExitStatus& status) {
    all_windows_gone();
    awaiting_initial_target_.clear();
    if (shutting_down_) {
        loop_.quit(exit_status_);
        return;
    }
    const bool clean = !status.signaled && status.code == 0;
    // The engine ends by itself, cleanly, once its last window has closed; when
    // the pipe is backed up it may end before the report of that window's end
    // has been sent, and that end is then the report.
    if (initial_target_claimed_ && clean && options().quit_when_last_window_closes) {
        loop_.quit(0);
        return;
    }
    if (!initial_target_claimed_ && clean)
        fatal("the web engine ended before opening a window; another instance may be using the profile folder " +
              options().engine.data_folder.value_or("(the engine's default)"));
    fatal("the web engine exited unexpectedly (" + status.describe() + ")");
}

namespace {
ChromiumWebView* chromium_view(WebView& view) { return dynamic_cast<ChromiumWebView*>(&view); }
}  // namespace

bool devtools_call(TestKey, WebView& view, std::string method, nlohmann::json params,
                   std::function<void(Result<nlohmann::json>)> done, bool browser_level) {
    auto* chromium = chromium_view(view);
    if (!chromium) return false;
    chromium->devtools_call(std::move(method), std::move(params), browser_level, std::move(done));
    return true;
}

std::string target_id(TestKey, WebView& view) {
    auto* chromium = chromium_view(view);
    return chromium ? chromium->target_id() : std::string();
}

void close_window(TestKey, WebView& view) {
    auto* chromium = chromium_view(view);
    if (!chromium) return;
    chromium->close_page();
}

pid_t engine_pid(TestKey, App& app) {
    auto* chromium = dynamic_cast<ChromiumApp*>(&app);
    return chromium ? chromium->engine_pid() : -1;
}

}  // namespace casement::chromium
