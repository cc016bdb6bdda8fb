#pragma once
// One DevTools protocol connection: numbered calls with their pending replies,
// and events, over any transport that moves whole messages. It does no I/O of
// its own, so the reply and failure rules can be tested without an engine.
#include "chromium/pipe_framing.hpp"

#include <casement/error.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace casement::chromium {

using Json = nlohmann::json;

// An event as it arrives, untyped; chromium/cdp/events.hpp reads it.
struct DevToolsEvent {
    std::string method;
    Json params;
    std::string session_id;  // empty for the browser's own session
};

class DevToolsConnection {
public:
    using ReplyHandler = std::function<void(Result<Json>)>;
    using EventHandler = std::function<void(DevToolsEvent)>;
    using OversizedHandler = std::function<void(const OversizedMessage&)>;
    using Writer = std::function<void(std::string message)>;

    explicit DevToolsConnection(Writer writer) : writer_(std::move(writer)) {}

    // Sends a call. The handler gets the call's result object or its error,
    // exactly once; on a closed connection it fails at once.
    void call(std::string_view method, Json params = Json::object(), std::string_view session_id = {},
              ReplyHandler on_reply = nullptr);
    void set_event_handler(EventHandler handler) { on_event_ = std::move(handler); }
    void set_oversized_handler(OversizedHandler handler) { on_oversized_ = std::move(handler); }

    // One complete message from the engine, read with invalid UTF-8 and lone
    // surrogates replaced.
    // Replies to unknown ids and text that is not a JSON object are ignored.
    void receive(std::string_view message);
    // A message too large to read whole. A reply fails its call; anything
    // else goes to the oversized handler, which may still answer what the
    // message's ends name.
    void receive_oversized(const OversizedMessage& message);
    // The transport is gone: every pending call fails with the reason.
    void close(const std::string& reason);

    bool closed() const { return closed_; }
    std::size_t pending_calls() const { return pending_.size(); }

private:
    Writer writer_;
    EventHandler on_event_;
    OversizedHandler on_oversized_;
    std::map<std::uint64_t, ReplyHandler> pending_;
    std::uint64_t next_id_ = 1;
    bool closed_ = false;
    std::string close_reason_;
};

}  // namespace casement::chromium
