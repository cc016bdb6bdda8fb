#pragma once
// One page call as the native side sees it, and its reply.
#include "support/url.hpp"

#include <casement/answer_once.hpp>
#include <casement/http.hpp>
#include <casement/webview.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvanta::bridge {

class PendingData;

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

// A command's result: JSON text or bytes on success, a JSON value on failure.
struct ReplyOk {
    std::string json;  // serialised JSON text
};
struct ReplyBytes {
    Bytes bytes;
};
struct ReplyError {
    Json value;
};
using CommandReply = std::variant<ReplyOk, ReplyBytes, ReplyError>;

// A value that cannot be written as JSON (invalid UTF-8 in a string) becomes a
// failure carrying the writer's message instead of an exception.
CommandReply reply_json(const Json& value);
inline CommandReply reply_error(std::string text) { return ReplyError{Json(std::move(text))}; }

// Sends a call's reply exactly once, from any thread. Copies share one slot:
// the first reply wins and later ones are ignored; when the last copy goes
// unanswered, the reply is the error "the command ended without replying".
class Responder {
public:
    using Sink = std::function<void(CommandReply)>;
    using DropSink = std::function<void()>;
    Responder() = default;
    explicit Responder(Sink sink, DropSink on_drop = {});
    void operator()(CommandReply reply) const { once_(std::move(reply)); }
    // Ends the call without any reply reaching the page (a call with a wrong token).
    void drop() const { once_(std::nullopt); }
    void resolve(const Json& value) const { (*this)(reply_json(value)); }
    void reject(std::string text) const { (*this)(reply_error(std::move(text))); }
    bool replied() const { return once_.answered(); }

private:
    // Empty: dropped.
    casement::AnswerOnce<std::optional<CommandReply>> once_;
};

struct CommandCall {
    std::string command;        // exactly as the page sent it
    std::uint32_t callback = 0; // success callback id
    std::uint32_t error = 0;    // error callback id
    support::Url url;           // the caller
    // The calling document: scripts that carry this call's results (its reply
    // on the message channel, its channel messages) run only there or in a
    // later top document of the same origin.
    casement::MessageSender caller;
    std::variant<Json, Bytes> body;
    // Set by a transport whose JSON body is built only after the call has
    // passed the token and access checks; dispatch runs it and clears it.
    std::function<std::expected<Json, std::string>()> deferred_body;
    casement::Headers headers;
    std::string call_token;
    std::string window_label;
    std::string webview_label;
    Responder respond;
    // Where channel messages of this call go. Empty in calls made without a page.
    std::shared_ptr<casement::WebView> webview;
    std::shared_ptr<PendingData> pending_data;

    bool has_bytes() const { return std::holds_alternative<Bytes>(body); }
    const Json* json() const { return std::get_if<Json>(&body); }
};

}  // namespace quorvanta::bridge
