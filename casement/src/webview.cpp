#include <casement/webview.hpp>

#include "loop_link.hpp"
#include "private_scheme.hpp"

#include <utility>

namespace casement {

namespace {
constexpr const char* gone_text = "the web view is gone";
}  // namespace

WebView::WebView(const WindowOptions& window, WebViewSetup setup, std::shared_ptr<LoopLink> loop)
    : label_(setup.label), window_label_(window.label), setup_(std::move(setup)), loop_(std::move(loop)) {}

WebView::WebView(NoLoop, std::string label, std::string window_label)
    : label_(std::move(label)), window_label_(std::move(window_label)), ready_(true) {}

WebView::~WebView() = default;

void WebView::evaluate(std::string script) {
    when_ready([this, script = std::move(script)]() mutable { evaluate_impl(std::move(script), nullptr); });
}

void WebView::evaluate_with_result(std::string script, std::function<void(Result<std::string>)> done) {
    when_ready([this, script = std::move(script), done]() mutable { evaluate_impl(std::move(script), std::move(done)); },
               [done] {
                   if (done) done(fail(gone_text));
               });
}

void WebView::evaluate_for(MessageSender sender, std::string script, std::function<void(Result<std::string>)> done) {
    when_ready(
        [this, sender = std::move(sender), script = std::move(script), done]() mutable {
            evaluate_for_impl(std::move(sender), std::move(script), std::move(done));
        },
        [done] {
            if (done) done(fail(gone_text));
        });
}

void WebView::navigate(std::string url) {
    when_ready([this, url = std::move(url)]() mutable { navigate_impl(std::move(url)); });
}

void WebView::post(std::function<void()> task) {
    if (!loop_) return task();
    loop_->post([weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) task();
    });
}

void WebView::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (!loop_) return task();
    loop_->post_after(delay, [weak = weak_from_this(), task = std::move(task)] {
        if (auto self = weak.lock()) task();
    });
}

void WebView::when_ready(std::function<void()> ready, std::function<void()> gone) {
    // Always through the loop, so calls keep their order whichever thread makes them.
    post([this, ready = std::move(ready), gone = std::move(gone)]() mutable {
        if (!alive()) {
            if (gone) gone();
        } else if (ready_) {
            ready();
        } else {
            held_.push_back({std::move(ready), std::move(gone)});
        }
    });
}

void WebView::mark_ready() {
    ready_ = true;
    auto held = std::exchange(held_, {});
    for (auto& call : held) {
        if (alive())
            call.ready();
        else if (call.gone)
            call.gone();
    }
}

void WebView::mark_closed() {
    alive_ = false;
    auto held = std::exchange(held_, {});
    for (auto& call : held)
        if (call.gone) call.gone();
}

const SchemeHandler* WebView::scheme_handler(std::string_view url) const {
    auto name = private_scheme_of(url);
    if (!name) return nullptr;
    auto found = setup_.schemes.find(*name);
    if (found == setup_.schemes.end() || !found->second) return nullptr;
    return &found->second;
}

void WebView::serve_scheme_request(const SchemeHandler& handler, SchemeRequest request,
                                   std::function<void(SchemeOutcome)> deliver) {
    if (request.body.size() > max_page_payload_bytes) {
        deliver(oversized_request_response());
        return;
    }
    // Handlers may answer later and from any thread; the engine hears of it
    // on the main thread, and only while the web view is there to hear.
    auto sink = [weak = weak_from_this(), loop = loop_, deliver = std::move(deliver)](SchemeOutcome outcome) mutable {
        auto hand_over = [weak, deliver = std::move(deliver), outcome = std::move(outcome)]() mutable {
            auto self = weak.lock();
            if (self && self->alive()) deliver(std::move(outcome));
        };
        if (loop)
            loop->post(std::move(hand_over));
        else
            hand_over();
    };
    try {
        handler(std::move(request), SchemeResponder(std::move(sink)));
    } catch (...) {
        // The responder, destroyed unanswered, has already answered 500.
    }
}

void WebView::deliver_host_message(HostMessage message) {
    if (!setup_.on_message || message.body.size() > max_page_payload_bytes) return;
    try {
        setup_.on_message(*this, std::move(message));
    } catch (...) {
    }
}

}  // namespace casement
