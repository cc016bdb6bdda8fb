#pragma once
// The protocol's events this backend listens to, each read from its JSON in
// one place (events.cpp) into its own type, so that the backend's logic
// switches on types rather than on method names.
//
// A field the protocol always sends is required: an event without it, or
// with it of another type, is dropped like an unknown one. The rest default
// to empty. A paused request needs only its id, so that it can always be
// answered.
#include "chromium/cdp/browser.hpp"
#include "chromium/cdp/fetch.hpp"
#include "chromium/cdp/page.hpp"
#include "chromium/cdp/runtime.hpp"
#include "chromium/cdp/target.hpp"
#include "chromium/devtools_connection.hpp"
#include "chromium/pipe_framing.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace casement::chromium::cdp {

using Event = std::variant<target::TargetCreated, target::TargetInfoChanged, target::TargetDestroyed,
                           target::AttachedToTarget, target::DetachedFromTarget, runtime::ExecutionContextCreated,
                           runtime::ExecutionContextDestroyed, runtime::ExecutionContextsCleared,
                           runtime::BindingCalled, page::FrameNavigated, page::NavigatedWithinDocument,
                           fetch::RequestPaused, fetch::OversizedRequestPaused, browser::DownloadWillBegin,
                           browser::DownloadProgress>;

// An event and the session it came on (empty for the browser's own).
struct SessionEvent {
    std::string session;
    Event event;
};

// Unknown and malformed events give nothing. The params are taken, so that
// a request's body is moved, not copied.
std::optional<Event> parse_event(std::string_view method, Json params);
// A message too large to read whole: a paused request still gives its id and
// session, from the message's two ends; anything else gives nothing.
std::optional<SessionEvent> parse_oversized_event(const OversizedMessage& message);

// From now on the connection's events reach handler typed; the rest are dropped.
void deliver_events(DevToolsConnection& connection, std::function<void(const SessionEvent&)> handler);

// For std::visit over an Event: one lambda per type handled, and `[](const auto&) {}` for the rest.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for clang 14 (the fuzz build), which deduces no aggregate's arguments.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace casement::chromium::cdp
