/*
 * Matches DevTools commands to their replies over one JSON message stream and passes on everything
 * else as events. call() numbers a message, files its handler in pending_ and hands the text to
 * writer_; receive() finds that handler again by the id. Messages too large to parse come through
 * receive_oversized(), which has only their beginning to go by. After close(), waiting and later
 * calls alike fail with engine_closed.
 */
#include "chromium/devtools_connection.hpp"

#include <casement/utf8.hpp>

namespace casement::chromium {

void DevToolsConnection::call(std::string_view method, Json params, std::string_view session_id,
                              ReplyHandler on_reply) {
    // The handler runs before call() returns here, so callers must be ready for an immediate
    // failure.
    if (closed_) {
        if (on_reply) on_reply(fail(close_reason_, ErrorKind::engine_closed));
        return;
    }
    auto id = next_id_++;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session_id.empty()) message["sessionId"] = session_id;
    // Every call is tracked, so a reply without a handler is still recognised as ours.
    pending_.emplace(id, std::move(on_reply));
    // Invalid UTF-8 in a string is written as replacement characters; the default error handler
    // would throw.
    writer_(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void DevToolsConnection::receive(std::string_view text) {
    auto message = Json::parse(text, nullptr, false);
    // The engine passes on what pages send unchecked, lone surrogates
    // included, and the parser refuses those; read it repaired, so that a
    // paused request or a page's call still gets its answer.
    if (message.is_discarded()) message = Json::parse(lone_surrogate_escapes_replaced(utf8_lossy(text)), nullptr, false);
    if (!message.is_object()) return;

    if (auto id = message.find("id"); id != message.end()) {
        if (!id->is_number_unsigned()) return;
        auto entry = pending_.find(id->get<std::uint64_t>());
        if (entry == pending_.end()) return;
        // Moved out and erased before it runs, because a handler may issue calls that change
        // pending_. A second reply with the same id finds nothing and is dropped.
        auto handler = std::move(entry->second);
        pending_.erase(entry);
        if (!handler) return;
        if (auto error = message.find("error"); error != message.end()) {
            std::string text = error->is_object() ? error->value("message", std::string("unknown error"))
                                                  : error->dump();
            handler(fail(std::move(text)));
        } else {
            auto result = message.find("result");
            // A reply with neither error nor result counts as success with an empty object.
            handler(result != message.end() ? std::move(*result) : Json::object());
        }
        return;
    }

    auto method = message.find("method");
    if (method == message.end() || !method->is_string() || !on_event_) return;
    DevToolsEvent event{method->get<std::string>(), Json::object(), {}};
    if (auto params = message.find("params"); params != message.end()) event.params = std::move(*params);
    if (auto session = message.find("sessionId"); session != message.end() && session->is_string())
        event.session_id = session->get<std::string>();
    on_event_(std::move(event));
}

void DevToolsConnection::receive_oversized(const OversizedMessage& message) {
    std::string_view head = message.head;
    if (head.starts_with("{\"id\":")) {
        std::uint64_t id = 0;
        // Reads digits up to the first other character: {"id":42,"result" gives 4, then 42, and
        // stops at the comma.
        for (char c : head.substr(6)) {
            if (c < '0' || c > '9') break;
            id = id * 10 + static_cast<std::uint64_t>(c - '0');
        }
        auto entry = pending_.find(id);
        if (entry == pending_.end()) return;
        auto handler = std::move(entry->second);
        pending_.erase(entry);
        if (handler) handler(fail("the engine's reply was too large to read"));
        return;
    }
    if (on_oversized_) on_oversized_(message);
}

void DevToolsConnection::close(const std::string& reason) {
    // A repeated close keeps the first reason.
    if (closed_) return;
    closed_ = true;
    close_reason_ = reason;
    // Handlers may issue new calls; those fail at once because closed_ is set.
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& [id, handler] : pending)
        if (handler) handler(fail(reason, ErrorKind::engine_closed));
}

}  // namespace casement::chromium
