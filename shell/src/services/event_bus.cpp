/*
 * Keeps the pages' event listeners and sends each emitted event to those that match it. A listener
 * belongs to one document in one web view, is known by an id, and refers to its view weakly, so
 * the bus does not keep a closed view alive. Listening and emitting first drop listeners whose
 * document is gone, and document_gone does so at once for a single document. Emitting builds the
 * common message text once, and deliver sends it to each matching listener as a script for its
 * page.
 */
#include "services/event_bus.hpp"

#include "bridge/wire.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvanta::services {

using bridge::Json;

namespace {

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
}

// Without a target the event reaches each listener of that name. With one, it reaches listeners of
// kind any and those whose own target equals it: an emit to window "main" skips a listener on
// window "about".
bool hears(const EventBus::Listener& listener, const std::string& event, const EventTarget* target) {
    if (listener.event != event) return false;
    return !target || listener.target.kind == EventTarget::Kind::any || listener.target == *target;
}

// Document ids are the engine's, which may number each web view's documents
// from one: the web view is part of who a document is.
bool same_document(const EventBus::Listener& listener, const casement::WebView* view,
                   const casement::MessageSender& document) {
    return listener.document.origin == document.origin && listener.document.document == document.document &&
           listener.view.lock().get() == view;
}

}  // namespace

std::expected<EventTarget, std::string> event_target_from_json(const Json& value) {
    // The key is tested with contains before it is read, because indexing a constant JSON object
    // with a missing key is undefined.
    if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string())
        return std::unexpected(std::string("a target is {kind: \"Any\"}, {kind: \"Window\", label} or {kind: \"Webview\", label}"));
    const auto& kind = value["kind"].get_ref<const std::string&>();
    if (kind == "Any") return EventTarget{};
    EventTarget target;
    if (kind == "Window")
        target.kind = EventTarget::Kind::window;
    else if (kind == "Webview")
        target.kind = EventTarget::Kind::webview;
    else
        return std::unexpected(fmt::format("unknown target kind: {}", kind));
    if (!value.contains("label") || !value["label"].is_string() || value["label"].get_ref<const std::string&>().empty())
        return std::unexpected(fmt::format("a {} target needs a label", kind));
    target.label = value["label"].get<std::string>();
    return target;
}

Json event_target_json(const EventTarget& target) {
    switch (target.kind) {
        case EventTarget::Kind::window: return Json{{"kind", "Window"}, {"label", target.label}};
        case EventTarget::Kind::webview: return Json{{"kind", "Webview"}, {"label", target.label}};
        case EventTarget::Kind::any: break;
    }
    return Json{{"kind", "Any"}};
}

std::expected<void, std::string> check_event_name(std::string_view name) {
    // all_of is true for an empty text, hence the separate test. "file:saved" passes, while "my
    // event" fails on its space.
    if (name.empty() || !std::ranges::all_of(name, is_name_char))
        return std::unexpected(fmt::format("invalid event name: {}", name));
    return {};
}

bool EventBus::gone(const Listener& listener) {
    auto view = listener.view.lock();
    // A view may still be open and yet no longer hold the listener's document, so both are
    // checked.
    return !view || !view->holds(listener.document);
}

void EventBus::drop_gone() {
    std::erase_if(listeners_, [&](const Held& held) { return gone(held.listener); });
}

void EventBus::document_gone(const casement::WebView& view, const casement::MessageSender& document) {
    std::erase_if(listeners_, [&](const Held& held) { return same_document(held.listener, &view, document); });
}

std::expected<std::uint32_t, std::string> EventBus::listen(Listener listener) {
    if (auto valid = check_event_name(listener.event); !valid) return std::unexpected(valid.error());
    // Stale listeners go first so that they do not count towards either limit below.
    drop_gone();
    const auto* view = listener.view.lock().get();
    const auto mine = std::ranges::count_if(
        listeners_, [&](const Held& held) { return same_document(held.listener, view, listener.document); });
    // The test comes before the listener is added, so a document may reach the limit exactly and
    // its next request is refused.
    if (static_cast<std::size_t>(mine) >= max_listeners_per_document)
        return std::unexpected(
            fmt::format("this page already listens {} times: remove listeners before adding more", max_listeners_per_document));
    if (listeners_.size() >= max_listeners)
        return std::unexpected(fmt::format("the program holds {} listeners: no more can be added", max_listeners));
    // Ids are counted across the whole bus, and a refused request uses none up.
    const auto id = ++next_id_;
    listeners_.push_back({id, std::move(listener)});
    return id;
}

std::optional<casement::MessageSender> calling_document(const bridge::CommandCall& call) {
    if (!call.webview) return std::nullopt;
    if (!call.caller.document.empty()) return call.caller;
    // A request of the ipc scheme names only its origin: the top document
    // then, when it has that origin.
    auto top = call.webview->top_document();
    // A top document of another origin cannot have sent this call, so no listener is added or
    // removed in its name.
    if (!top || top->origin != call.caller.origin) return std::nullopt;
    return top;
}

std::expected<std::uint32_t, std::string> EventBus::listen_for(const bridge::CommandCall& call, std::string event,
                                                               EventTarget target, std::uint32_t handler) {
    auto document = calling_document(call);
    if (!document) return std::unexpected(std::string("the listening page is gone"));
    return listen({std::move(event), std::move(target), call.webview, std::move(*document), handler, call.pending_data});
}

void EventBus::unlisten_for(const bridge::CommandCall& call, std::uint32_t id) {
    // calling_document gives nothing when the call has no web view, which is what makes
    // dereferencing call.webview valid here.
    if (auto document = calling_document(call)) unlisten(id, *call.webview, *document);
}

void EventBus::unlisten(std::uint32_t id, const casement::WebView& view, const casement::MessageSender& document) {
    // The id alone is not enough: a document can remove only its own listeners.
    std::erase_if(listeners_, [&](const Held& held) { return held.id == id && same_document(held.listener, &view, document); });
}

std::expected<void, std::string> EventBus::emit(const std::string& event, const Json& payload, const EventTarget* target) {
    if (auto valid = check_event_name(event); !valid) return std::unexpected(valid.error());
    const std::string payload_text = bridge::dump_lossy(payload);
    // Only the serialised payload is measured, not the event name and id wrapped around it. One
    // over the limit is delivered to nobody.
    if (payload_text.size() > casement::max_page_payload_bytes)
        return std::unexpected(fmt::format("the payload of {} is larger than {} bytes", event, casement::max_page_payload_bytes));
    std::erase_if(listeners_, [](const Held& held) { return gone(held.listener); });
    // The text common to the listeners, left open for the id. Event "saved" with payload 1 and
    // listener 7 ends up as {"event":"saved","payload":1,"id":7}.
    const std::string prefix =
        fmt::format("{{\"event\":{},\"payload\":{},\"id\":", bridge::dump_lossy(Json(event)), payload_text);
    // Delivery only queues scripts for the pages: the listeners stay as they are meanwhile.
    for (auto& held : listeners_)
        if (hears(held.listener, event, target)) deliver(held, prefix + std::to_string(held.id) + "}");
    return {};
}

void EventBus::deliver(Held& held, const std::string& message) {
    auto view = held.listener.view.lock();
    // Returning before delivered is advanced keeps a listener's message numbers free of gaps.
    if (!view || !held.listener.pending) return;
    auto script = bridge::channel_message(held.listener.handler, held.delivered++, bridge::ChannelData{message},
                                          *held.listener.pending, held.listener.document.origin);
    bridge::evaluate_in_page(view, held.listener.document, std::move(script), held.listener.pending);
}

}  // namespace quorvanta::services
