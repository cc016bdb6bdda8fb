#include <casement/webview.hpp>
#include <casement/live_window.hpp>

#include "loop_link.hpp"
#include "private_scheme.hpp"

#include <utility>

namespace casement {

namespace {
constexpr const char* gone_text = "the web view is gone";
}  // namespace

std::vector<std::string> scheme_names(const WebViewSetup& setup) {
    std::vector<std::string> names;
    for (const auto& [name, handler] : setup.schemes) names.push_back(name);
    return names;
}

WebView::WebView(const WindowOptions& window, WebViewSetup setup, std::shared_ptr<LoopLink> loop)
    : label_(setup.label), window_label_(window.label), window_(window), setup_(std::move(setup)), loop_(std::move(loop)) {}

WebView::WebView(NoLoop, std::string label, std::string window_label)
    : label_(std::move(label)), window_label_(std::move(window_label)), ready_(true) {}

WebView::~WebView() = default;

void WebView::evaluate(std::string script) {
    when_ready([this, script = std::move(script)]() mutable { evaluate_impl(std::move(script), nullptr); });
}

void WebView::evaluate_with_result(std::string script, std::function<void(Result<std::string>)> done) {
    when_ready([this, script = std::move(script), done]() mutable { evaluate_impl(std::move(script), std::move(done)); },
               [done] {
                   if (done) done(fail(gone_text, ErrorKind::gone));
               });
}

void WebView::read_window(const WindowQuery& what, std::function<void(Result<WindowFacts>)> done) {
    when_ready(
        [this, what, done]() mutable {
            read_window_impl(what, [theme = window_.theme, done](Result<WindowFacts> facts) {
                if (facts && theme) facts->theme = *theme;
                done(std::move(facts));
            });
        },
        [done] { done(fail(gone_text, ErrorKind::gone)); });
}

void WebView::toggle_maximize() {
    when_ready([this] {
        if (window_.resizable && window_.maximizable) toggle_maximize_impl();
    });
}

void WebView::read_window_impl(const WindowQuery&, std::function<void(Result<WindowFacts>)> done) {
    done(fail("this web view has no window of its own"));
}

void WebView::evaluate_for(MessageSender sender, std::string script, std::function<void(Result<std::string>)> done) {
    if (!done) {
        if (loop_) batch_calls_waiting_.fetch_add(1, std::memory_order_relaxed);
        when_ready_in_batch([this, sender = std::move(sender), script = std::move(script)]() mutable {
            add_to_batch(std::move(sender), std::move(script));
        });
        return;
    }
    when_ready(
        [this, sender = std::move(sender), script = std::move(script), done]() mutable {
            evaluate_for_now(sender, std::move(script), std::move(done));
        },
        [done] {
            if (done) done(fail(gone_text, ErrorKind::gone));
        });
}

std::optional<MessageSender> WebView::document_for(const MessageSender& sender) const {
    if (holds_document_impl(sender)) return sender;
    auto top = top_document_impl();
    if (top && top->origin == sender.origin && holds_document_impl(*top)) return top;
    return std::nullopt;
}

void WebView::evaluate_for_now(const MessageSender& sender, std::string script,
                               std::function<void(Result<std::string>)> done) {
    auto document = document_for(sender);
    if (!document) {
        if (done) done(fail("no document of the caller's origin is left", ErrorKind::no_document));
        return;
    }
    evaluate_in_impl(*document, std::move(script), std::move(done));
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
    when_ready_in_batch([this, ready = std::move(ready), gone = std::move(gone)]() mutable {
        send_batch();
        if (alive())
            ready();
        else if (gone)
            gone();
    });
}

void WebView::when_ready_in_batch(std::function<void()> ready) {
    // Always through the loop, so calls keep their order whichever thread makes
    // them. A call held until ready is also run when the view is gone, and
    // then ends in its `gone` part.
    post([this, ready = std::move(ready)]() mutable {
        if (!alive() || ready_)
            ready();
        else
            held_.push_back(std::move(ready));
    });
}

namespace {

// A fire-and-forget script, alone or in a batch: an exception ends only this
// script, and its declarations stay inside it.
std::string as_block(std::string_view script) {
    // Appended, not concatenated: g++ 12 warns falsely (-Wrestrict) on the latter at -O3.
    std::string block;
    block.reserve(script.size() + 14);
    block.append("try{").append(script).append("\n}catch{}");
    return block;
}

constexpr std::size_t max_batch_scripts = 64;
constexpr std::size_t max_batch_bytes = 1 << 20;

bool same_document(const MessageSender& a, const MessageSender& b) {
    return a.origin == b.origin && a.document == b.document;
}

}  // namespace

void WebView::add_to_batch(MessageSender sender, std::string script) {
    // Stand-ins without a loop run every call where it is made, on any thread.
    if (!loop_) {
        if (alive()) evaluate_for_now(sender, std::move(script), nullptr);
        return;
    }
    const bool last = batch_calls_waiting_.fetch_sub(1, std::memory_order_relaxed) == 1;
    if (!alive()) return;
    batch_bytes_ += script.size();
    batch_.push_back({std::move(sender), std::move(script)});
    // Sent by the last of the calls waiting in the loop together, so that a
    // lone call goes at once: under many calls in flight, one engine round
    // trip per reply was most of the cost of a reply. Bounded, so that a
    // stream that always has another call waiting is still sent as it goes.
    if (last || batch_.size() >= max_batch_scripts || batch_bytes_ >= max_batch_bytes) send_batch();
}

void WebView::send_batch() {
    if (batch_.empty()) return;
    auto batch = std::exchange(batch_, {});
    batch_bytes_ = 0;
    if (!alive()) return;
    for (std::size_t first = 0, end = 0; first < batch.size(); first = end) {
        end = first + 1;
        while (end < batch.size() && same_document(batch[end].sender, batch[first].sender)) ++end;
        if (end - first == 1) {
            evaluate_for_now(batch[first].sender, as_block(batch[first].script), nullptr);
            continue;
        }
        std::string joined;
        std::vector<std::string> blocks;
        for (auto i = first; i < end; ++i) {
            blocks.push_back(as_block(batch[i].script));
            joined += blocks.back();
        }
        joined += ";void 0";
        // Every exception inside is caught, so a failure here means the whole
        // did not compile: then each goes on its own, and only the broken one fails.
        auto retry = [weak = weak_from_this(), sender = batch[first].sender,
                      blocks = std::move(blocks)](Result<std::string> result) mutable {
            auto self = weak.lock();
            if (result || !self || !self->alive() || result.error().kind != ErrorKind::script_failed) return;
            for (auto& block : blocks) self->evaluate_for_now(sender, std::move(block), nullptr);
        };
        evaluate_for_now(batch[first].sender, std::move(joined), std::move(retry));
    }
}

void WebView::mark_ready() {
    ready_ = true;
    // The document shown now was made before the view was ready, when no
    // top document could be read: the application learns it here, or would
    // never hear that it went.
    top_document_may_have_changed();
    auto held = std::exchange(held_, {});
    for (auto& call : held) call();
}

void WebView::mark_closed() {
    alive_ = false;
    batch_.clear();
    batch_bytes_ = 0;
    auto held = std::exchange(held_, {});
    for (auto& call : held) call();
}

WebView::SchemeRoute WebView::route_request(std::string_view url, bool service_worker_script) const {
    auto address = private_address_of(url);
    if (!address) return {};
    auto found = setup_.schemes.find(address->scheme);
    if (found == setup_.schemes.end() || !found->second) return {};
    if (!address->plain || service_worker_script) return {SchemeRoute::Kind::refused};
    return {SchemeRoute::Kind::served, &found->second};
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
        handler(*this, std::move(request), SchemeResponder(std::move(sink)));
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
