#include "chromium/chromium_webview.hpp"

#include <casement/live_window.hpp>

#include "chromium/cdp/browser.hpp"
#include "chromium/cdp/dom.hpp"
#include "chromium/cdp/fetch.hpp"
#include "chromium/cdp/input.hpp"
#include "chromium/cdp/page.hpp"
#include "chromium/cdp/runtime.hpp"
#include "chromium/cdp/storage.hpp"
#include "chromium/cdp/target.hpp"
#include "chromium/engine_command_line.hpp"
#include "chromium/fetch_translation.hpp"
#include "chromium/page_scripts.hpp"
#include "os/launcher_badge.hpp"
#include "private_scheme.hpp"

#include <casement/live_window.hpp>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include <utility>

namespace casement::chromium {

namespace {
// After a resize: how often and how long to look for the new viewport.
constexpr std::chrono::milliseconds resize_poll{10};
constexpr int resize_polls = 200;
// How often a resize that came out wrong is corrected.
constexpr int resize_corrections = 3;
}  // namespace

ChromiumWebView::ChromiumWebView(WindowOptions window, WebViewSetup setup, EngineOptions engine,
                                 std::shared_ptr<DevToolsConnection> cdp, std::shared_ptr<LoopLink> loop)
    : WebView(window, std::move(setup), std::move(loop)),
      window_(std::move(window)),
      engine_(std::move(engine)),
      cdp_(std::move(cdp)),
      fitter_(fit_goal(window_)) {}

std::shared_ptr<ChromiumWebView> ChromiumWebView::shared_self() {
    return std::static_pointer_cast<ChromiumWebView>(shared_from_this());
}

namespace {
// The viewport and the screen's work area.
constexpr const char* measure_expression =
    "[innerWidth, innerHeight, screen.availLeft || 0, screen.availTop || 0, screen.availWidth, screen.availHeight]";
// In the engine's own first document, once it has loaded. The page waits
// for its load itself; an earlier document fails the evaluation when it is
// replaced, and the wait is bounded so that a stalled one is asked again.
std::string first_document_measure() {
    return "new Promise((resolve, reject) => {"
           " const blank = location.href === '" + std::string(blank_document) + "';"
           " const read = () => resolve(" + std::string(measure_expression) + ");"
           " if (blank && document.readyState === 'complete') return read();"
           " if (blank) addEventListener('load', read, { once: true });"
           " setTimeout(() => reject(new Error('the first document is still loading')), 250);"
           "})";
}
// In the start address's document a world of our own reads it, so that no
// page script can change what is read.
constexpr const char* measure_world = "casement-measure";
// The first document may still be replacing itself; on a busy machine that
// takes a while. The page paces most retries; the delay keeps an evaluation
// that fails at once from being fired back to back. After the deadline the
// window goes on unfitted.
constexpr std::chrono::seconds measure_deadline{10};
constexpr std::chrono::milliseconds measure_retry_delay{10};

std::optional<Measurement> measured_in(const Result<cdp::runtime::Evaluation>& evaluation) {
    return evaluation && evaluation->value ? measurement_from(*evaluation->value) : std::nullopt;
}

// Runs next once count calls have arrived; for steps that overlap.
std::function<void()> after_all(int count, std::function<void()> next) {
    auto left = std::make_shared<int>(count);
    return [left, next = std::move(next)] {
        if (--*left == 0) next();
    };
}
}  // namespace

void ChromiumWebView::attach(std::string target_id, std::function<void(const std::string&)> on_failure) {
    page_.set_target(std::move(target_id));
    on_failure_ = std::move(on_failure);
    // The navigation waits for the setup and the fit: one sent right behind
    // the scripts can commit in a new renderer before they reach it.
    auto navigate = after_all(2, [weak = weak_self()] {
        auto view = weak.lock();
        if (!view || !view->alive()) return;
        cdp::page::navigate(*view->cdp_, view->page_.page_session(), view->setup().start_url);
        // A hidden window stays withdrawn until it is shown.
        if (view->window_.focus && view->window_.visible)
            cdp::page::bring_to_front(*view->cdp_, view->page_.page_session());
        // The page loads meanwhile; ready, and the size limits that
        // follow it, wait until the renderer has the new size.
        view->await_resize([weak] {
            if (auto view = weak.lock(); view && view->alive()) view->mark_ready();
        }, resize_polls, resize_corrections);
    });
    // The fit needs the window and the first document's viewport.
    auto measured = std::make_shared<std::optional<Measurement>>();
    auto fit = after_all(2, [weak = weak_self(), measured, navigate] {
        if (auto view = weak.lock(); view && view->alive()) view->size_and_place(*measured, navigate);
    });
    // Neither waits for the other: they go out together.
    cdp::target::attach_to_target(
        *cdp_, cdp::browser_session, page_.target_id(),
        [weak = weak_self(), measured, fit, navigate](Result<std::string> session) {
            auto self = weak.lock();
            if (!self || !self->alive()) return;
            if (!session) return self->on_failure_("cannot attach to the window's page: " + session.error().message);
            self->page_.set_page_session(std::move(*session));
            // The engine answers the setup once its renderer runs, while its own
            // first document loads; the measure behind it waits that document
            // out, so that the navigation does not race the engine's own.
            self->set_up_session(self->page_.page_session(), true, navigate);
            self->measure_first_document(std::chrono::steady_clock::now() + measure_deadline,
                                         [measured, fit](std::optional<Measurement> measurement) {
                                             *measured = measurement;
                                             fit();
                                         });
        });
    find_window(fit);
}

void ChromiumWebView::adopt(std::string target_id, std::string session,
                            std::function<void(const std::string&)> on_failure) {
    page_.set_target(std::move(target_id));
    page_.set_page_session(session);
    on_failure_ = std::move(on_failure);
    set_up_session(session, true, [weak = weak_self()] {
        auto view = weak.lock();
        if (!view || !view->alive()) return;
        cdp::runtime::run_if_waiting_for_debugger(*view->cdp_, view->page_.page_session());
        view->mark_ready();
    });
}

void ChromiumWebView::set_up_session(const std::string& session, bool main_target, std::function<void()> done) {
    // Counts the replies still due; done runs after the last one.
    struct Progress {
        int outstanding = 0;
        bool all_sent = false;
        std::function<void()> done;
        void settle() {
            if (all_sent && outstanding == 0 && done) std::exchange(done, nullptr)();
        }
    };
    auto progress = std::make_shared<Progress>();
    progress->done = std::move(done);
    // A reply waited for; one that fails the main target's setup is fatal
    // unless `required` is false.
    auto check = [weak = weak_self(), main_target, progress](std::string what, bool required = true) {
        ++progress->outstanding;
        return [weak, main_target, required, progress, what = std::move(what)](Result<void> reply) {
            --progress->outstanding;
            auto self = weak.lock();
            if (!reply && required && self && self->alive() && main_target) {
                self->on_failure_(what + ": " + reply.error().message);
                return;
            }
            progress->settle();
        };
    };
    cdp::page::enable(*cdp_, session, check(cdp::page::enable_method));
    // Bindings reach newly loaded documents only with the Runtime domain on.
    cdp::runtime::enable(*cdp_, session, check(cdp::runtime::enable_method));
    cdp::runtime::add_binding(*cdp_, session, host_binding_name, check(cdp::runtime::add_binding_method));
    cdp::runtime::add_binding(*cdp_, session, badge_binding_name, check(cdp::runtime::add_binding_method));
    if (main_target && !engine_.drop_to_page && engine_.drop_to_shell) {
        cdp::runtime::add_world_binding(*cdp_, session, drop_binding_name, drop_world_name,
                                        check(cdp::runtime::add_binding_method));
        cdp::page::add_world_script_to_evaluate_on_new_document(*cdp_, session, drop_script(), drop_world_name,
                                                                check("adding the drop script"));
    }

    std::vector<std::string> sources{host_channel_script(), badge_script()};
    if (auto settings = engine_settings_script(engine_); !settings.empty()) sources.push_back(std::move(settings));
    for (const auto& script : setup().init_scripts) {
        // Subframe sessions get only the scripts meant for every frame.
        if (main_target)
            sources.push_back(wrap_for_frames(script));
        else if (script.frames == ScriptFrames::all_frames)
            sources.push_back(script.source);
    }
    for (auto& source : sources)
        cdp::page::add_script_to_evaluate_on_new_document(*cdp_, session, std::move(source),
                                                          check("adding a document script"));

    if (!setup().schemes.empty())
        cdp::fetch::enable(*cdp_, session, fetch_patterns(scheme_names(setup())), check(cdp::fetch::enable_method));
    // A service worker may never control a private origin: one a profile
    // still holds there (registered by an earlier program's page) goes before
    // the first navigation. The engine does this only on a page's session.
    if (main_target)
        for (const auto& name : scheme_names(setup()))
            for (const char* scheme : {"http", "https"})
                cdp::storage::clear_data_for_origin(*cdp_, session, fmt::format("{}://{}.localhost", scheme, name),
                                                    "service_workers", check("removing service workers", false));
    cdp::target::set_auto_attach(*cdp_, session, {.auto_attach = true, .wait_for_debugger_on_start = true},
                                 check(cdp::target::set_auto_attach_method));
    if (!main_target) cdp::runtime::run_if_waiting_for_debugger(*cdp_, session);
    progress->all_sent = true;
    progress->settle();
}

void ChromiumWebView::measure_first_document(std::chrono::steady_clock::time_point deadline,
                                             std::function<void(std::optional<Measurement>)> done) {
    cdp::runtime::evaluate(
        *cdp_, page_.page_session(),
        {.expression = first_document_measure(), .await_promise = true, .return_by_value = true},
        [weak = weak_self(), deadline, done = std::move(done)](Result<cdp::runtime::Evaluation> reply) mutable {
            auto self = weak.lock();
            if (!self || !self->alive()) return;
            if (auto measured = measured_in(reply)) return done(measured);
            if (std::chrono::steady_clock::now() >= deadline) return done(std::nullopt);
            self->post_after(measure_retry_delay, [weak, deadline, done = std::move(done)]() mutable {
                if (auto self = weak.lock()) self->measure_first_document(deadline, std::move(done));
            });
        });
}

void ChromiumWebView::measure_current_document(std::function<void(std::optional<Measurement>)> done) {
    if (!measure_context_) {
        // One world per document, made when first needed: each is a script context of its own.
        cdp::page::create_isolated_world(
            *cdp_, page_.page_session(), page_.target_id(), measure_world,
            [weak = weak_self(), done = std::move(done)](Result<long> world) mutable {
                auto self = weak.lock();
                if (!self || !self->alive()) return;
                // Addressed by the engine's unique id, like every evaluation
                // here: context ids repeat across renderer processes.
                const auto* made = world ? self->page_.context(self->page_.page_session(), *world) : nullptr;
                if (!made) return done(std::nullopt);
                self->measure_context_ = made->unique_id;
                self->measure_current_document(std::move(done));
            });
        return;
    }
    cdp::runtime::evaluate(
        *cdp_, page_.page_session(),
        {.expression = measure_expression, .unique_context_id = *measure_context_, .return_by_value = true},
        [weak = weak_self(), done = std::move(done)](Result<cdp::runtime::Evaluation> reply) mutable {
            auto self = weak.lock();
            if (!self || !self->alive()) return;
            auto measured = measured_in(reply);
            // Its document is gone: the next try makes a world in the new one.
            if (!measured) self->measure_context_.reset();
            done(measured);
        });
}

void ChromiumWebView::read_window_impl(const WindowQuery& what, std::function<void(Result<WindowFacts>)> done) {
    if (!native_.read) return done(fail("the window is not on a display"));
    native_.read([weak = weak_self(), what, done](Result<WindowFacts> facts) mutable {
        auto self = weak.lock();
        if (!facts || !self || !self->alive()) return done(std::move(facts));
        self->add_engine_facts(what, *facts, std::move(done));
    });
}

void ChromiumWebView::add_engine_facts(WindowQuery what, WindowFacts facts,
                                       std::function<void(Result<WindowFacts>)> done) {
    if (what.scale && !engine_.zoom_hotkeys_enabled) {
        // Without page zoom (its keys, wheel and pinch are cancelled) the
        // page's devicePixelRatio is the engine's scale, read in one step:
        // a size on the display against the engine's own would mix two
        // readings, which disagree while the window is being resized.
        return evaluate_impl("devicePixelRatio", [weak = weak_self(), what, done = std::move(done),
                                                  facts](Result<std::string> ratio) mutable {
            auto self = weak.lock();
            if (!self || !self->alive()) return done(fail("the window is gone", ErrorKind::gone));
            if (ratio) {
                char* end = nullptr;
                const double value = std::strtod(ratio->c_str(), &end);
                if (end != ratio->c_str() && value > 0) facts.scale_factor = value;
            }
            what.scale = false;
            self->add_engine_facts(what, facts, std::move(done));
        });
    }
    if (what.scale) {
        // With page zoom: the window's size on the display over its size in
        // the engine's own (device-independent) pixels, which zoom leaves alone.
        return cdp::browser::get_window_for_target(
            *cdp_, cdp::browser_session, page_.target_id(),
            [weak = weak_self(), what, done = std::move(done), facts](Result<cdp::browser::WindowForTarget> window) mutable {
                auto self = weak.lock();
                if (!self || !self->alive()) return done(fail("the window is gone", ErrorKind::gone));
                if (window && window->width > 0 && facts.inner.size.width > 0)
                    facts.scale_factor =
                        std::round(100.0 * facts.inner.size.width / static_cast<double>(window->width)) / 100.0;
                what.scale = false;
                self->add_engine_facts(what, facts, std::move(done));
            });
    }
    if (what.theme && native_.desktop_theme) {
        return native_.desktop_theme(
            [weak = weak_self(), done = std::move(done), facts](std::optional<WindowTheme> theme) mutable {
                auto self = weak.lock();
                if (!self || !self->alive()) return done(fail("the window is gone", ErrorKind::gone));
                if (theme) {
                    facts.theme = *theme;
                    return done(facts);
                }
                self->add_engine_theme(facts, std::move(done));
            });
    }
    if (what.theme) return add_engine_theme(facts, std::move(done));
    done(facts);
}

void ChromiumWebView::add_engine_theme(WindowFacts facts, std::function<void(Result<WindowFacts>)> done) {
    // Without the desktop's word, the engine's (which follows the GTK theme).
    evaluate_impl("matchMedia('(prefers-color-scheme: dark)').matches",
                  [done = std::move(done), facts](Result<std::string> dark) mutable {
                      if (dark && *dark == "true") facts.theme = WindowTheme::dark;
                      done(facts);
                  });
}

void ChromiumWebView::on_drop_reported(const std::string& session, const cdp::runtime::BindingCalled& call) {
    // Only the drop world of the top frame's current document reports.
    const auto* context = page_.context(session, call.execution_context_id);
    if (!on_drop_ || !context || context->page_world || context->world != drop_world_name ||
        context->frame != page_.target_id() || session != page_.page_session())
        return;
    auto report = Json::parse(call.payload, nullptr, false);
    if (!report.is_object()) return;
    static const std::map<std::string, FileDrop::Kind, std::less<>> kinds{
        {"enter", FileDrop::Kind::enter}, {"over", FileDrop::Kind::over},
        {"drop", FileDrop::Kind::drop}, {"leave", FileDrop::Kind::leave}};
    auto kind = kinds.find(report.value("type", ""));
    if (kind == kinds.end()) return;
    FileDrop drop;
    drop.kind = kind->second;
    drop.position = casement::Point{static_cast<std::int32_t>(report.value("x", 0L)),
                                    static_cast<std::int32_t>(report.value("y", 0L))};
    const auto count = std::min<std::size_t>(report.value("count", 0UL), max_dropped_files);
    if (drop.kind != FileDrop::Kind::drop || count == 0) return on_drop_(drop);
    read_dropped_paths(session, context->unique_id, count, std::move(drop));
}

void ChromiumWebView::read_dropped_paths(std::string session, std::string world, std::size_t count, FileDrop drop) {
    const std::size_t next = drop.paths.size();
    if (next == count) {
        cdp::runtime::release_object_group(*cdp_, session, drop_world_name);
        if (on_drop_) on_drop_(drop);
        return;
    }
    cdp::runtime::evaluate(
        *cdp_, session,
        {.expression = fmt::format("globalThis.__casementDropped[{}]", next), .unique_context_id = world,
         .object_group = std::string(drop_world_name)},
        [weak = weak_self(), session, world, count, drop = std::move(drop)](Result<cdp::runtime::Evaluation> file) mutable {
            auto self = weak.lock();
            if (!self || !self->alive() || !file || !file->object_id) return;
            cdp::dom::get_file_info(*self->cdp_, session, *file->object_id,
                                    [weak, session, world, count, drop = std::move(drop)](Result<std::string> path) mutable {
                                        auto self = weak.lock();
                                        if (!self || !self->alive()) return;
                                        // A file the engine cannot name is left out.
                                        if (path) drop.paths.push_back(std::move(*path));
                                        else --count;
                                        self->read_dropped_paths(std::move(session), std::move(world), count,
                                                                 std::move(drop));
                                    });
        });
}

void ChromiumWebView::toggle_maximize_impl() {
    if (native_.toggle_maximize) native_.toggle_maximize();
}

void ChromiumWebView::minimize_impl() {
    if (native_.minimize) native_.minimize();
}

void ChromiumWebView::toggle_fullscreen_impl() {
    if (native_.toggle_fullscreen) native_.toggle_fullscreen();
}

void ChromiumWebView::request_close_impl() {
    // Through the window, as the close button: the page's beforeunload still asks.
    if (native_.close) native_.close();
}

void ChromiumWebView::edit_impl(EditCommand command) {
    // The chord with its editing command: the engine runs the command as for
    // its own key binding, unless the page cancels the key, as for a user's.
    cdp::input::KeyEvent down;
    down.type = "rawKeyDown";
    down.modifiers = cdp::input::ctrl;
    auto letter = [&](char lower, const char* name) {
        down.key = std::string(1, lower);
        down.code = std::string("Key") + static_cast<char>(lower - 'a' + 'A');
        down.key_code = lower - 'a' + 'A';
        down.commands = {name};
    };
    switch (command) {
        case EditCommand::copy: letter('c', "copy"); break;
        case EditCommand::cut: letter('x', "cut"); break;
        case EditCommand::paste: letter('v', "paste"); break;
        case EditCommand::select_all: letter('a', "selectAll"); break;
        case EditCommand::undo: letter('z', "undo"); break;
        case EditCommand::redo:
            letter('z', "redo");
            down.key = "Z";
            down.modifiers |= cdp::input::shift;
            break;
    }
    cdp::input::dispatch_key_event(*cdp_, page_.page_session(), down);
    auto up = down;
    up.type = "keyUp";
    up.commands.clear();
    cdp::input::dispatch_key_event(*cdp_, page_.page_session(), up);
}

void ChromiumWebView::find_window(std::function<void()> next) {
    cdp::browser::get_window_for_target(
        *cdp_, cdp::browser_session, page_.target_id(),
        [weak = weak_self(), next = std::move(next)](Result<cdp::browser::WindowForTarget> window) mutable {
            auto self = weak.lock();
            if (!self || !self->alive()) return;
            if (!window) return self->on_failure_("cannot find the window: " + window.error().message);
            self->window_id_ = window->window_id;
            self->fitter_.set_outer_size({window->width, window->height});
            next();
        });
}

void ChromiumWebView::report_unfitted() const {
    // The window still works, only at another size: say so rather than fail.
    const auto& wanted = fitter_.goal().viewport;
    fmt::print(stderr, "casement: the viewport of window {} could not be sized to {}x{}\n", window_.label,
               wanted.width, wanted.height);
}

void ChromiumWebView::size_and_place(std::optional<Measurement> measured, std::function<void()> next) {
    if (!measured) report_unfitted();
    auto work_area = measured ? std::optional(measured->work_area) : std::nullopt;
    auto place = [weak = weak_self(), work_area, next = std::move(next)]() {
        auto self = weak.lock();
        if (!self || !self->alive()) return;
        const auto& goal = self->fitter_.goal();
        if (auto position = self->fitter_.placement(work_area))
            cdp::browser::set_window_bounds(*self->cdp_, cdp::browser_session, *self->window_id_,
                                            {.left = position->left, .top = position->top});
        if (goal.fullscreen || goal.maximized)
            cdp::browser::set_window_bounds(*self->cdp_, cdp::browser_session, *self->window_id_,
                                            {.window_state = goal.fullscreen ? cdp::browser::WindowState::fullscreen
                                                                             : cdp::browser::WindowState::maximized});
        next();
    };
    if (!fitter_.needs_resize(measured)) return place();
    resize_by_difference(measured->viewport, std::move(place));
}

void ChromiumWebView::resize_by_difference(Size viewport, std::function<void()> next) {
    // No second measure is waited for here: await_resize sees to that.
    const auto outer = fitter_.start_resize(viewport);
    cdp::browser::set_window_bounds(*cdp_, cdp::browser_session, *window_id_,
                                    {.width = outer.width, .height = outer.height},
                                    [weak = weak_self(), next = std::move(next)](Result<void> set) mutable {
                                        auto self = weak.lock();
                                        if (!self || !self->alive()) return;
                                        if (!set)
                                            return self->on_failure_("cannot size the window: " + set.error().message);
                                        next();
                                    });
}

void ChromiumWebView::await_resize(std::function<void()> then, int polls_left, int corrections_left) {
    if (!fitter_.resize_pending()) return then();
    measure_current_document([weak = weak_self(), polls_left, corrections_left,
                              then = std::move(then)](std::optional<Measurement> measured) mutable {
        auto self = weak.lock();
        if (!self || !self->alive()) return;
        const auto viewport = measured ? std::optional(measured->viewport) : std::nullopt;
        switch (self->fitter_.judge(viewport, polls_left, corrections_left)) {
        case ResizeVerdict::wait:
            self->post_after(resize_poll, [weak, polls_left, corrections_left, then = std::move(then)]() mutable {
                if (auto self = weak.lock()) self->await_resize(std::move(then), polls_left - 1, corrections_left);
            });
            return;
        case ResizeVerdict::done:
            return then();
        case ResizeVerdict::give_up:
            self->report_unfitted();
            return then();
        case ResizeVerdict::correct:
            self->resize_by_difference(*viewport, [weak, corrections_left, then = std::move(then)]() mutable {
                if (auto self = weak.lock(); self && self->alive())
                    self->await_resize(std::move(then), resize_polls, corrections_left - 1);
            });
            return;
        }
    });
}

void ChromiumWebView::handle_event(const cdp::SessionEvent& event) {
    const auto& session = event.session;
    std::visit(cdp::Overloaded{
                   [&](const cdp::fetch::RequestPaused& paused) { on_request_paused(session, paused); },
                   [&](const cdp::fetch::OversizedRequestPaused& paused) {
                       refuse_oversized_request(session, paused.request_id);
                   },
                   [&](const cdp::runtime::BindingCalled& call) { on_binding_called(session, call); },
                   [&](const cdp::runtime::ExecutionContextCreated& created) {
                       page_.context_created(session, created);
                       top_document_may_have_changed();
                   },
                   [&](const cdp::runtime::ExecutionContextDestroyed& destroyed) {
                       page_.context_destroyed(session, destroyed);
                       top_document_may_have_changed();
                   },
                   [&](const cdp::runtime::ExecutionContextsCleared&) {
                       page_.contexts_cleared(session);
                       top_document_may_have_changed();
                   },
                   [&](const cdp::page::FrameNavigated& navigated) { page_.frame_navigated(session, navigated); },
                   [&](const cdp::page::NavigatedWithinDocument& navigated) {
                       page_.navigated_within_document(session, navigated);
                   },
                   [&](const cdp::target::AttachedToTarget& attached) { on_attached_to_target(session, attached); },
                   [&](const cdp::target::DetachedFromTarget& detached) { page_.detached(detached); },
                   [](const auto&) {},
               },
               event.event);
}

void ChromiumWebView::on_attached_to_target(const std::string& parent, const cdp::target::AttachedToTarget& attached) {
    const auto& session = attached.session_id;
    if (session.empty()) return;
    if (attached.target.type != "iframe") {
        // Workers and the like are not frames: let them run untouched. The
        // resume waits in the engine until a starting service worker is ready
        // for it, and a detach before then drops it and leaves the worker
        // paused for good; so detach only once the resume is answered.
        cdp::runtime::run_if_waiting_for_debugger(*cdp_, session,
                                                  [cdp = std::weak_ptr(cdp_), session, parent](const Result<void>&) {
                                                      if (auto connection = cdp.lock())
                                                          cdp::target::detach_from_target(*connection, parent, session);
                                                  });
        return;
    }
    page_.add_frame_session(session);
    set_up_session(session, false);
}

void ChromiumWebView::on_request_paused(const std::string& session, const cdp::fetch::RequestPaused& paused) {
    const auto& request_id = paused.request_id;
    const auto route = route_request(paused.request.url, is_service_worker_script(paused.request));
    if (route.kind == SchemeRoute::Kind::network) {
        cdp::fetch::continue_request(*cdp_, session, request_id);
        return;
    }
    if (route.kind == SchemeRoute::Kind::refused) {
        cdp::fetch::answer(*cdp_, session, fetch_answer(request_id, SchemeDrop{}));
        return;
    }
    const auto* handler = route.handler;
    // Checked before decoding, so an oversized body is never copied.
    if (auto size = post_data_size(paused.request); size > max_page_payload_bytes) {
        refuse_oversized_request(session, request_id);
        return;
    }
    auto request = scheme_request_from_paused(paused);
    // Page targets share their main frame's id.
    request.from_main_frame = page_.is_top_frame(session, paused.frame_id);
    serve_scheme_request(*handler, std::move(request), [this, session, request_id](SchemeOutcome outcome) {
        cdp::fetch::answer(*cdp_, session, fetch_answer(request_id, outcome),
                           [cdp = cdp_, session, request_id](const Result<void>& answered) {
                               // A response the engine refuses (e.g. a malformed
                               // header) must still end the request.
                               if (!answered) cdp::fetch::fail_request(*cdp, session, request_id);
                           });
    });
}

void ChromiumWebView::refuse_oversized_request(const std::string& session_id, const std::string& request_id) {
    cdp::fetch::answer(*cdp_, session_id, fetch_answer(request_id, oversized_request_response()));
}

void ChromiumWebView::on_binding_called(const std::string& session, const cdp::runtime::BindingCalled& call) {
    if (call.name == drop_binding_name) return on_drop_reported(session, call);
    if (call.name == badge_binding_name) {
        if (!page_.sender(session, call.execution_context_id) || !on_badge_) return;
        if (auto badge = os::badge_from_page(call.payload)) on_badge_(*badge);
        return;
    }
    if (call.name != host_binding_name) return;
    // Only the top frame's current document, in its own page world, may send;
    // anything else is dropped before it is read.
    auto sender = page_.sender(session, call.execution_context_id);
    if (!sender) return;
    HostMessage message;
    message.body = call.payload;
    message.page_url = page_.page_url_for(sender->origin);
    message.sender = std::move(*sender);
    deliver_host_message(std::move(message));
}

void ChromiumWebView::evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) {
    send_evaluate(std::move(script), std::nullopt, std::move(done));
}

bool ChromiumWebView::holds_document_impl(const MessageSender& document) const {
    const auto* context = page_.context_by_unique_id(document.document);
    return context && context->origin == document.origin;
}

std::optional<MessageSender> ChromiumWebView::top_document_impl() const {
    const auto& top_document = page_.top_document();
    const auto* context = page_.context_by_unique_id(top_document);
    if (!context) return std::nullopt;
    return MessageSender{context->origin, top_document};
}

void ChromiumWebView::evaluate_in_impl(const MessageSender& document, std::string script,
                                       std::function<void(Result<std::string>)> done) {
    // Addressed by the engine's unique id: a context id alone may name a
    // document of another process by the time the call arrives.
    send_evaluate(std::move(script), document.document, std::move(done));
}

void ChromiumWebView::send_evaluate(std::string script, std::optional<std::string> document,
                                    std::function<void(Result<std::string>)> done) {
    cdp::runtime::Evaluate what{.expression = std::move(script), .unique_context_id = std::move(document),
                                .await_promise = true, .return_by_value = true};
    cdp::runtime::evaluate(*cdp_, page_.page_session(), std::move(what),
                           [done = std::move(done)](Result<cdp::runtime::Evaluation> evaluation) {
                               if (!done) return;
                               if (!evaluation) return done(std::unexpected(evaluation.error()));
                               if (evaluation->exception)
                                   return done(fail(std::move(*evaluation->exception), ErrorKind::script_failed));
                               if (evaluation->value)
                                   return done(evaluation->value->dump(-1, ' ', false, Json::error_handler_t::replace));
                               done(std::string("null"));  // undefined, NaN and the like have no JSON form
                           });
}

void ChromiumWebView::navigate_impl(std::string url) { cdp::page::navigate(*cdp_, page_.page_session(), url); }

void ChromiumWebView::close_page() {
    when_ready([this] { cdp::target::close_target(*cdp_, cdp::browser_session, page_.target_id()); });
}

void ChromiumWebView::devtools_call(std::string method, Json params, bool browser_level,
                                    std::function<void(Result<Json>)> done) {
    auto browser_call = [this, method, params, done] { cdp_->call(method, params, std::string(), done); };
    when_ready(
        [this, method, params, browser_level, done] {
            cdp_->call(method, params, browser_level ? std::string() : page_.page_session(), done);
        },
        [browser_call, browser_level, done] {
            if (browser_level)
                browser_call();
            else if (done)
                done(fail("the web view is gone"));
        });
}

}  // namespace casement::chromium
