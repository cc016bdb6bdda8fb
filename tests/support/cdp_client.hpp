#pragma once
// A small DevTools protocol client for tests that drive a running engine from
// outside: one WebSocket to ws://127.0.0.1:<port><path>, synchronous calls,
// buffered events, flattened target sessions.
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::testing {

using Json = nlohmann::json;
using namespace std::chrono_literals;

struct CdpEvent {
    std::string method;
    Json params;
    std::string session;  // empty for the browser's own events
};

class CdpClient {
public:
    // Generous: the machines these run on are slow and shared.
    static constexpr std::chrono::milliseconds default_timeout = 30s;

    // Opens the WebSocket (path as in DevToolsActivePort, "/devtools/browser/<id>").
    static std::expected<std::unique_ptr<CdpClient>, std::string> connect(std::uint16_t port, const std::string& path);
    ~CdpClient();
    CdpClient(const CdpClient&) = delete;
    CdpClient& operator=(const CdpClient&) = delete;

    // One command; its result, or the protocol's error (or a time-out) as text.
    std::expected<Json, std::string> call(const std::string& method, Json params = Json::object(),
                                          const std::string& session = {},
                                          std::chrono::milliseconds timeout = default_timeout);

    // Target.attachToTarget with flatten: the new session's id.
    std::expected<std::string, std::string> attach(const std::string& target_id);

    // Runtime.evaluate awaiting a promise; the value by value, or the exception's text.
    std::expected<Json, std::string> evaluate(const std::string& session, const std::string& expression,
                                              std::chrono::milliseconds timeout = default_timeout);

    // Removes and returns the first buffered or arriving event that matches.
    std::expected<CdpEvent, std::string> wait_for_event(const std::function<bool(const CdpEvent&)>& matches,
                                                        std::chrono::milliseconds timeout = default_timeout);
    // Removes and returns every buffered event that matches, without waiting.
    std::vector<CdpEvent> take_events(const std::function<bool(const CdpEvent&)>& matches);
    // Drops the buffered events (the buffer keeps only the latest ones anyway).
    void clear_events();

    // False once the connection has closed or failed.
    bool connected() const;

    struct State;

private:
    explicit CdpClient(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorvanta::testing
