#pragma once
// Events between the native side and pages, and between pages: a name, a JSON
// payload and a target. A page's listener belongs to the document that made
// it and runs its handler there only; a document that was reloaded or left
// loses its listeners (they are dropped when next met), so none pile up.
// Main thread only.
#include "bridge/channel.hpp"
#include "bridge/command_call.hpp"

#include <casement/webview.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::services {

// Whom an event is for: any listener, or those of one window or one web view.
// As JSON: {"kind": "Any"}, {"kind": "Window", "label": "main"}, {"kind": "Webview", "label": "main"}.
struct EventTarget {
    enum class Kind { any, window, webview };
    Kind kind = Kind::any;
    std::string label;
    friend bool operator==(const EventTarget&, const EventTarget&) = default;
};
std::expected<EventTarget, std::string> event_target_from_json(const bridge::Json& value);
bridge::Json event_target_json(const EventTarget& target);

// Non-empty; letters, digits and - / : _ only. Fails with "invalid event name: {name}".
std::expected<void, std::string> check_event_name(std::string_view name);

// The page document a call came from, when it is still there.
std::optional<casement::MessageSender> calling_document(const bridge::CommandCall& call);

class EventBus {
public:
    static constexpr std::size_t max_listeners_per_document = 1000;
    static constexpr std::size_t max_listeners = 10'000;

    struct Listener {
        std::string event;
        EventTarget target;  // the listener hears events for this target and for any
        std::weak_ptr<casement::WebView> view;
        casement::MessageSender document;
        std::uint32_t handler = 0;  // the page's callback id
        std::shared_ptr<bridge::PendingData> pending;  // where large payloads are parked for the page
    };

    // The new listener's id, or why not (a full document, a full bus).
    std::expected<std::uint32_t, std::string> listen(Listener listener);
    // A listener of the calling document, for the handler it registered.
    std::expected<std::uint32_t, std::string> listen_for(const bridge::CommandCall& call, std::string event,
                                                         EventTarget target, std::uint32_t handler);
    void unlisten_for(const bridge::CommandCall& call, std::uint32_t id);
    // Only the document that made a listener may remove it; others change nothing.
    void unlisten(std::uint32_t id, const casement::WebView& view, const casement::MessageSender& document);
    // The document went: its listeners go now.
    void document_gone(const casement::WebView& view, const casement::MessageSender& document);
    // To every listener of the name (without a target), or to those of the
    // target and those of any target. A payload larger than a page may send is refused.
    std::expected<void, std::string> emit(const std::string& event, const bridge::Json& payload,
                                          const EventTarget* target = nullptr);

    // The listeners held, those of documents that are gone included until met.
    std::size_t size() const { return listeners_.size(); }

private:
    struct Held {
        std::uint32_t id;
        Listener listener;
        // Numbers its deliveries: a large payload goes by a fetch and may
        // arrive after a later small one, so the page puts them back in order.
        std::uint32_t delivered = 0;
    };
    static bool gone(const Listener& listener);
    void drop_gone();
    void deliver(Held& held, const std::string& message);

    std::vector<Held> listeners_;  // in the order they were made
    std::uint32_t next_id_ = 0;
};

}  // namespace quorvanta::services
