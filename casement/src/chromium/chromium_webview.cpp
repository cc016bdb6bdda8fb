#include "chromium/chromium_webview.hpp"

#include "chromium/cdp/browser.hpp"
#include "chromium/cdp/fetch.hpp"
#include "chromium/cdp/page.hpp"
#include "chromium/cdp/runtime.hpp"
#include "chromium/cdp/storage.hpp"
#include "chromium/cdp/target.hpp"
#include "chromium/engine_command_line.hpp"
#include "chromium/fetch_translation.hpp"
#include "chromium/page_scripts.hpp"
#include "private_scheme.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

namespace casement::chromium {

namespace {
// After a resize: how often and how long to look for the new viewport.
constexpr std::chrono::milliseconds resize_poll{10};
constexpr int resize_polls = 200;
// How often a resize that came out wrong is corrected.
constexpr int resize_corrections = 3;
// True when the URL lies on the serialised origin ("http://host:port"),
// user info aside: the application decides what a URL with user info may do.
bool url_has_origin(std::string_view url, std::string_view origin) {
    std::string_view plain = url;
    std::string without_user_info;
    if (auto authority = url.find("://"); authority != std::string_view::npos) {
        authority += 3;
        const auto end = url.find_first_of("/?#", authority);
        const auto at = url.substr(authority, end == std::string_view::npos ? url.npos : end - authority).rfind('@');
        if (at != std::string_view::npos) {
            without_user_info = std::string(url.substr(0, authority)).append(url.substr(authority + at + 1));
            plain = without_user_info;
        }
    }
    return !origin.empty() && origin != "null" && plain.starts_with(origin) &&
           (plain.size() == origin.size() || plain[origin.size()] == '/');
}
}  // namespace

ChromiumWebView::ChromiumWebView(WindowOptions window, WebViewSetup setup, EngineOptions engine,
                                 std::shared_ptr<DevToolsConnection> cdp, std::shared_ptr<LoopLink> loop)
    : WebView(window, std::move(setup), std::move(loop)),
      window_(std::move(window)),
      engine_(std::move(engine)),
      cdp_(std::move(cdp)) {}

std::shared_ptr<ChromiumWebView> ChromiumWebView::shared_self() {
    return std::static_pointer_cast<ChromiumWebView>(shared_from_this());
}

bool ChromiumWebView::owns_session(const std::string& session_id) const {
    return !session_id.empty() && (session_id == page_session_ || child_sessions_.contains(session_id));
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

bool is_viewport(const Json& value) { return value.is_array() && value.size() == 6; }

// Runs next once count calls have arrived; for steps that overlap.
std::function<void()> after_all(int count, std::function<void()> next) {
    auto left = std::make_shared<int>(count);
    return [left, next = std::move(next)] {
        if (--*left == 0) next();
    };
}
}  // namespace

void ChromiumWebView::attach(std::string target_id, std::function<void(const std::string&)> on_failure) {
    target_id_ = std::move(target_id);
    on_failure_ = std::move(on_failure);
    // The navigation waits for the setup and the fit: one sent right behind
    // the scripts can commit in a new renderer before they reach it.
    auto navigate = after_all(2, [weak = weak_self()] {
        auto view = weak.lock();
        if (!view || !view->alive()) return;
        cdp::page::navigate(*view->cdp_, view->page_session_, view->setup().start_url);
        // A hidden window stays withdrawn until it is shown.
        if (view->window_.focus && view->window_.visible) cdp::page::bring_to_front(*view->cdp_, view->page_session_);
        // The page loads meanwhile; ready, and the size limits that
        // follow it, wait until the renderer has the new size.
        view->await_resize([weak] {
            if (auto view = weak.lock(); view && view->alive()) view->mark_ready();
        }, resize_polls, resize_corrections);
    });
    // The fit needs the window and the first document's viewport.
    auto viewport = std::make_shared<Json>();
    auto fit = after_all(2, [weak = weak_self(), viewport, navigate] {
        if (auto view = weak.lock(); view && view->alive()) view->size_and_place(std::move(*viewport), navigate);
    });
    // Neither waits for the other: they go out together.
    cdp::target::attach_to_target(*cdp_, cdp::browser_session, target_id_,
               [weak = weak_self(), viewport, fit, navigate](Result<std::string> session) {
                   auto self = weak.lock();
                   if (!self || !self->alive()) return;
                   if (!session)
                       return self->on_failure_("cannot attach to the window's page: " + session.error().message);
                   self->page_session_ = std::move(*session);
                   // The engine answers the setup once its renderer runs, while its own
                   // first document loads; the measure behind it waits that document
                   // out, so that the navigation does not race the engine's own.
                   self->set_up_session(self->page_session_, true, navigate);
                   self->measure_first_document(std::chrono::steady_clock::now() + measure_deadline,
                                                [viewport, fit](Json measured) {
                       *viewport = std::move(measured);
                       fit();
                   });
               });
    find_window(fit);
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

    std::vector<std::string> sources{host_channel_script()};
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
                                             std::function<void(Json)> done) {
    cdp::runtime::evaluate(*cdp_, page_session_,
               {.expression = first_document_measure(), .await_promise = true, .return_by_value = true},
               [weak = weak_self(), deadline, done = std::move(done)](Result<cdp::runtime::Evaluation> reply) mutable {
                   auto self = weak.lock();
                   if (!self || !self->alive()) return;
                   auto value = reply ? reply->value.value_or(Json()) : Json();
                   if (is_viewport(value)) return done(std::move(value));
                   if (std::chrono::steady_clock::now() >= deadline) return done(Json());
                   self->post_after(measure_retry_delay, [weak, deadline, done = std::move(done)]() mutable {
                       if (auto self = weak.lock()) self->measure_first_document(deadline, std::move(done));
                   });
               });
}

void ChromiumWebView::measure_current_document(std::function<void(Json)> done) {
    if (!measure_context_) {
        // One world per document, made when first needed: each is a script context of its own.
        cdp::page::create_isolated_world(*cdp_, page_session_, target_id_, measure_world,
                   [weak = weak_self(), done = std::move(done)](Result<long> world) mutable {
                       auto self = weak.lock();
                       if (!self || !self->alive()) return;
                       // Addressed by the engine's unique id, like every evaluation
                       // here: context ids repeat across renderer processes.
                       auto made = world ? self->contexts_.find({self->page_session_, *world})
                                         : self->contexts_.end();
                       if (made == self->contexts_.end()) return done(Json());
                       self->measure_context_ = made->second.unique_id;
                       self->measure_current_document(std::move(done));
                   });
        return;
    }
    cdp::runtime::evaluate(*cdp_, page_session_,
               {.expression = measure_expression, .unique_context_id = *measure_context_, .return_by_value = true},
               [weak = weak_self(), done = std::move(done)](Result<cdp::runtime::Evaluation> reply) mutable {
                   auto self = weak.lock();
                   if (!self || !self->alive()) return;
                   auto value = reply ? reply->value.value_or(Json()) : Json();
                   // Its document is gone: the next try makes a world in the new one.
                   if (!is_viewport(value)) self->measure_context_.reset();
                   done(is_viewport(value) ? std::move(value) : Json());
               });
}

void ChromiumWebView::find_window(std::function<void()> next) {
    cdp::browser::get_window_for_target(*cdp_, cdp::browser_session, target_id_,
               [weak = weak_self(), next = std::move(next)](Result<cdp::browser::WindowForTarget> reply) mutable {
                   auto self = weak.lock();
                   if (!self || !self->alive()) return;
                   if (!reply) return self->on_failure_("cannot find the window: " + reply.error().message);
                   self->window_id_ = reply->window_id;
                   self->outer_size_ = {reply->width, reply->height};
                   next();
               });
}

void ChromiumWebView::size_and_place(Json viewport, std::function<void()> next) {
    const long width = std::lround(window_.width), height = std::lround(window_.height);
    const bool measured = is_viewport(viewport);
    // The window still works, only at another size: say so rather than fail.
    if (!measured)
        fmt::print(stderr, "casement: the viewport of window {} could not be sized to {}x{}\n", window_.label, width,
                   height);
    auto screen = measured ? Json::array({viewport[2], viewport[3], viewport[4], viewport[5]}) : Json();
    auto place = [weak = weak_self(), screen = std::move(screen), next = std::move(next)]() {
        auto self = weak.lock();
        if (!self || !self->alive()) return;
        const auto& window = self->window_;
        cdp::browser::Bounds bounds;
        if (window.x && window.y) {
            bounds.left = std::lround(*window.x);
            bounds.top = std::lround(*window.y);
        } else if (window.center && screen.is_array()) {
            bounds.left = screen[0].get<long>() + (screen[2].get<long>() - self->outer_size_.first) / 2;
            bounds.top = screen[1].get<long>() + (screen[3].get<long>() - self->outer_size_.second) / 2;
        }
        if (!bounds.empty())
            cdp::browser::set_window_bounds(*self->cdp_, cdp::browser_session, *self->window_id_, bounds);
        if (window.fullscreen || window.maximized)
            cdp::browser::set_window_bounds(*self->cdp_, cdp::browser_session, *self->window_id_,
                                            {.window_state = window.fullscreen ? cdp::browser::WindowState::fullscreen
                                                                               : cdp::browser::WindowState::maximized});
        next();
    };
    if (!measured || (viewport[0] == width && viewport[1] == height)) return place();
    resize_by_difference(viewport, std::move(place));
}

void ChromiumWebView::resize_by_difference(const Json& viewport, std::function<void()> next) {
    // The frame around the viewport keeps its size, so one resize by the
    // difference fits it; no second measure is waited for here.
    resized_from_ = std::pair{viewport[0].get<long>(), viewport[1].get<long>()};
    outer_size_.first += std::lround(window_.width) - viewport[0].get<long>();
    outer_size_.second += std::lround(window_.height) - viewport[1].get<long>();
    cdp::browser::set_window_bounds(*cdp_, cdp::browser_session, *window_id_,
               {.width = outer_size_.first, .height = outer_size_.second},
               [weak = weak_self(), next = std::move(next)](Result<void> set) mutable {
                   auto self = weak.lock();
                   if (!self || !self->alive()) return;
                   if (!set) return self->on_failure_("cannot size the window: " + set.error().message);
                   next();
               });
}

void ChromiumWebView::await_resize(std::function<void()> then, int polls_left, int corrections_left) {
    if (!resized_from_) return then();
    measure_current_document([weak = weak_self(), polls_left, corrections_left,
                              then = std::move(then)](Json viewport) mutable {
        auto self = weak.lock();
        if (!self || !self->alive()) return;
        // Any change will do: a maximised window ends at another size than the entry's.
        const bool changed = is_viewport(viewport) && (viewport[0] != self->resized_from_->first ||
                                                       viewport[1] != self->resized_from_->second);
        if (!changed && polls_left > 0) {
            self->post_after(resize_poll, [weak, polls_left, corrections_left, then = std::move(then)]() mutable {
                if (auto self = weak.lock()) self->await_resize(std::move(then), polls_left - 1, corrections_left);
            });
            return;
        }
        self->resized_from_.reset();
        const auto& window = self->window_;
        const bool fitted = changed && viewport[0] == std::lround(window.width) && viewport[1] == std::lround(window.height);
        if (!changed || fitted || window.maximized || window.fullscreen) return then();
        // On a busy machine the first document can be measured before the
        // engine has laid out its own frame, and the one resize then comes
        // out short by that frame: what is still missing is added.
        if (corrections_left <= 0) {
            fmt::print(stderr, "casement: the viewport of window {} could not be sized to {}x{}\n", window.label,
                       std::lround(window.width), std::lround(window.height));
            return then();
        }
        self->resize_by_difference(viewport, [weak, corrections_left, then = std::move(then)]() mutable {
            if (auto self = weak.lock(); self && self->alive())
                self->await_resize(std::move(then), resize_polls, corrections_left - 1);
        });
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
                   [&](const cdp::runtime::ExecutionContextCreated& created) { on_context_created(session, created); },
                   [&](const cdp::runtime::ExecutionContextDestroyed& destroyed) {
                       auto found = contexts_.find({session, destroyed.id});
                       if (found != contexts_.end()) {
                           if (found->second.unique_id == top_document_) top_document_.clear();
                           contexts_.erase(found);
                       }
                   },
                   [&](const cdp::runtime::ExecutionContextsCleared&) {
                       std::erase_if(contexts_, [&](const auto& entry) { return entry.first.first == session; });
                       if (session == page_session_) top_document_.clear();
                   },
                   [&](const cdp::page::FrameNavigated& navigated) {
                       // Only the top frame's address is kept: subframes come and go by the
                       // thousand, and none of theirs is ever asked for.
                       if (session == page_session_ && navigated.frame_id == target_id_)
                           top_frame_url_ = navigated.url + navigated.url_fragment;
                   },
                   [&](const cdp::page::NavigatedWithinDocument& navigated) {
                       if (session == page_session_ && navigated.frame_id == target_id_) top_frame_url_ = navigated.url;
                   },
                   [&](const cdp::target::AttachedToTarget& attached) { on_attached_to_target(session, attached); },
                   [&](const cdp::target::DetachedFromTarget& detached) { child_sessions_.erase(detached.session_id); },
                   [](const auto&) {},
               },
               event.event);
}

void ChromiumWebView::on_context_created(const std::string& session,
                                         const cdp::runtime::ExecutionContextCreated& created) {
    ScriptContext context;
    context.frame = created.frame_id;
    context.origin = created.origin;
    context.unique_id = created.unique_id;
    context.page_world = created.is_default;
    if (context.frame.empty() || context.unique_id.empty()) return;
    // Only the top frame's contexts are ever addressed (its page world sends,
    // replies and measures go there), so only those are kept: a page cannot
    // grow this by making frames.
    if (session != page_session_ || context.frame != target_id_) return;
    // A back/forward-cache return reports the document's context again, so
    // this always follows the document the top frame shows.
    if (context.page_world) top_document_ = context.unique_id;
    contexts_[{session, created.id}] = std::move(context);
}

const ChromiumWebView::ScriptContext* ChromiumWebView::context_by_unique_id(const std::string& unique_id) const {
    if (unique_id.empty()) return nullptr;
    for (const auto& [key, context] : contexts_)
        if (context.unique_id == unique_id) return &context;
    return nullptr;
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
    child_sessions_.insert(session);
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
    request.from_main_frame = session == page_session_ && paused.frame_id == target_id_;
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
    if (call.name != host_binding_name) return;
    // Only the top frame's current document, in its own page world, may send;
    // anything else is dropped before it is read.
    if (session != page_session_) return;
    auto context = contexts_.find({session, call.execution_context_id});
    if (context == contexts_.end() || !context->second.page_world || context->second.frame != target_id_ ||
        context->second.unique_id != top_document_)
        return;

    HostMessage message;
    message.body = call.payload;
    message.sender = {context->second.origin, context->second.unique_id};
    // The frame's URL names this document only while it is of the same origin.
    message.page_url =
        url_has_origin(top_frame_url_, message.sender.origin) ? top_frame_url_ : message.sender.origin + "/";
    deliver_host_message(std::move(message));
}

void ChromiumWebView::evaluate_impl(std::string script, std::function<void(Result<std::string>)> done) {
    send_evaluate(std::move(script), std::nullopt, std::move(done));
}

bool ChromiumWebView::holds_document_impl(const MessageSender& document) const {
    const auto* context = context_by_unique_id(document.document);
    return context && context->origin == document.origin;
}

std::optional<MessageSender> ChromiumWebView::top_document_impl() const {
    const auto* context = context_by_unique_id(top_document_);
    if (!context) return std::nullopt;
    return MessageSender{context->origin, top_document_};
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
    cdp::runtime::evaluate(*cdp_, page_session_, std::move(what),
                           [done = std::move(done)](Result<cdp::runtime::Evaluation> evaluation) {
                               if (!done) return;
                               if (!evaluation) return done(std::unexpected(evaluation.error()));
                               if (evaluation->exception) return done(fail(std::move(*evaluation->exception), ErrorKind::script_failed));
                               if (evaluation->value)
                                   return done(evaluation->value->dump(-1, ' ', false, Json::error_handler_t::replace));
                               done(std::string("null"));  // undefined, NaN and the like have no JSON form
                           });
}

void ChromiumWebView::navigate_impl(std::string url) {
    cdp::page::navigate(*cdp_, page_session_, url);
}

void ChromiumWebView::close() {
    when_ready([this] { cdp::target::close_target(*cdp_, cdp::browser_session, target_id_); });
}

void ChromiumWebView::devtools_call(std::string method, Json params, bool browser_level,
                                    std::function<void(Result<Json>)> done) {
    auto browser_call = [this, method, params, done] { cdp_->call(method, params, std::string(), done); };
    when_ready(
        [this, method, params, browser_level, done] {
            cdp_->call(method, params, browser_level ? std::string() : page_session_, done);
        },
        [browser_call, browser_level, done] {
            if (browser_level)
                browser_call();
            else if (done)
                done(fail("the web view is gone"));
        });
}

}  // namespace casement::chromium
