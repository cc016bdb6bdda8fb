/*
 * Turns the engine's JSON events into the typed Event variant. deliver_events puts two handlers on
 * the connection: ordinary messages go through parse_event, which looks the method up in the
 * parsers table and runs that row's function on the params, while oversized ones go through
 * parse_oversized_event, which searches the raw text of the message's two ends. A parser that
 * misses a required field returns nothing, and the event then never reaches the handler. Nothing
 * is remembered from one event to the next.
 */
#include "chromium/cdp/events.hpp"

#include "chromium/cdp/fields.hpp"

#include <array>

namespace casement::chromium::cdp {

namespace {

// Shared by the created, changed and attached events. A missing openerId becomes an empty string,
// which BrowserPages reads as a target no page opened.
std::optional<target::TargetInfo> target_info(const Json& params) {
    const auto* info = object_field(params, "targetInfo");
    if (!info) return std::nullopt;
    auto id = string_field(*info, "targetId");
    auto type = string_field(*info, "type");
    auto url = string_field(*info, "url");
    if (!id || !type || !url) return std::nullopt;
    return target::TargetInfo{std::move(*id), std::move(*type), std::move(*url),
                              string_field(*info, "openerId").value_or("")};
}

std::optional<Event> target_created(Json& params) {
    auto info = target_info(params);
    if (!info) return std::nullopt;
    return target::TargetCreated{std::move(*info)};
}

std::optional<Event> target_info_changed(Json& params) {
    auto info = target_info(params);
    if (!info) return std::nullopt;
    return target::TargetInfoChanged{std::move(*info)};
}

std::optional<Event> target_destroyed(Json& params) {
    auto id = string_field(params, "targetId");
    if (!id) return std::nullopt;
    return target::TargetDestroyed{std::move(*id)};
}

std::optional<Event> attached_to_target(Json& params) {
    auto session = string_field(params, "sessionId");
    auto info = target_info(params);
    if (!session || !info) return std::nullopt;
    return target::AttachedToTarget{std::move(*session), std::move(*info)};
}

std::optional<Event> detached_from_target(Json& params) {
    auto session = string_field(params, "sessionId");
    if (!session) return std::nullopt;
    return target::DetachedFromTarget{std::move(*session)};
}

std::optional<Event> execution_context_created(Json& params) {
    const auto* context = object_field(params, "context");
    if (!context) return std::nullopt;
    auto id = integer_field(*context, "id");
    auto unique_id = string_field(*context, "uniqueId");
    auto origin = string_field(*context, "origin");
    if (!id || !unique_id || !origin) return std::nullopt;
    // The frame and the default flag come from auxData; a context without it is still reported,
    // with an empty frame id and as not the default one.
    runtime::ExecutionContextCreated created{*id, std::move(*unique_id), std::move(*origin), {}, false};
    if (const auto* aux = object_field(*context, "auxData")) {
        created.frame_id = string_field(*aux, "frameId").value_or("");
        created.is_default = bool_field(*aux, "isDefault").value_or(false);
    }
    created.name = string_field(*context, "name").value_or("");
    return created;
}

std::optional<Event> execution_context_destroyed(Json& params) {
    auto id = integer_field(params, "executionContextId");
    if (!id) return std::nullopt;
    // Unlike at creation, the unique id is optional here: without it the event still goes out, and
    // the numeric id alone tells which context ended.
    auto unique_id = string_field(params, "executionContextUniqueId");
    return runtime::ExecutionContextDestroyed{*id, unique_id ? std::string(*unique_id) : std::string()};
}

std::optional<Event> execution_contexts_cleared(Json&) { return runtime::ExecutionContextsCleared{}; }

std::optional<Event> binding_called(Json& params) {
    auto name = string_field(params, "name");
    auto context = integer_field(params, "executionContextId");
    // Taken rather than copied, because the payload carries the page's call and may be long;
    // params are not used for it again.
    auto payload = take_string(params, "payload");
    if (!name || !context || !payload) return std::nullopt;
    return runtime::BindingCalled{std::move(*name), std::move(*payload), *context};
}

std::optional<Event> frame_navigated(Json& params) {
    const auto* frame = object_field(params, "frame");
    if (!frame) return std::nullopt;
    auto id = string_field(*frame, "id");
    auto url = string_field(*frame, "url");
    if (!id || !url) return std::nullopt;
    return page::FrameNavigated{std::move(*id), std::move(*url), string_field(*frame, "urlFragment").value_or("")};
}

std::optional<Event> navigated_within_document(Json& params) {
    auto frame = string_field(params, "frameId");
    auto url = string_field(params, "url");
    if (!frame || !url) return std::nullopt;
    return page::NavigatedWithinDocument{std::move(*frame), std::move(*url)};
}

// Never fails: whatever is missing or of another type keeps its default, so that request_paused
// can still deliver the id and the request can be answered.
fetch::Request paused_request(Json& params) {
    fetch::Request request;
    if (!params.is_object()) return request;
    auto found = params.find("request");
    if (found == params.end() || !found->is_object()) return request;
    // A mutable reference, because take_string below moves the body out of it.
    auto& fields = *found;
    request.url = string_field(fields, "url").value_or("");
    request.method = string_field(fields, "method").value_or("GET");
    // A header value that is not a string is kept as its JSON text, so the number 5 becomes "5".
    if (const auto* headers = object_field(fields, "headers"))
        for (const auto& [name, value] : headers->items())
            request.headers.add(name, value.is_string() ? value.get<std::string>() : value.dump());
    request.post_data = take_string(fields, "postData");
    // An empty array gives a present but empty list, which differs from no list at all. Entries
    // without bytes are skipped, and the others keep their order.
    if (auto entries = fields.find("postDataEntries"); entries != fields.end() && entries->is_array()) {
        auto& pieces = request.post_data_entries.emplace();
        pieces.reserve(entries->size());
        for (auto& entry : *entries)
            if (auto bytes = take_string(entry, "bytes")) pieces.push_back(std::move(*bytes));
    }
    return request;
}

std::optional<Event> request_paused(Json& params) {
    auto id = string_field(params, "requestId");
    if (!id) return std::nullopt;
    return fetch::RequestPaused{std::move(*id), string_field(params, "frameId").value_or(""),
                                string_field(params, "resourceType").value_or(""), paused_request(params)};
}

std::optional<Event> download_will_begin(Json& params) {
    auto guid = string_field(params, "guid");
    if (!guid) return std::nullopt;
    return browser::DownloadWillBegin{std::move(*guid), string_field(params, "suggestedFilename").value_or("")};
}

std::optional<Event> download_progress(Json& params) {
    auto guid = string_field(params, "guid");
    auto state = string_field(params, "state");
    // The sizes are checked as numbers of any kind, so 1024 and 1024.0 both arrive as the double
    // 1024.
    const auto* total = field(params, "totalBytes");
    const auto* received = field(params, "receivedBytes");
    if (!guid || !state || !total || !total->is_number() || !received || !received->is_number()) return std::nullopt;
    using State = browser::DownloadProgress::State;
    // Left unset on purpose: each branch that goes on assigns it, and an unknown state drops the
    // whole event instead of passing for one of the three.
    State parsed;
    if (*state == "inProgress") parsed = State::in_progress;
    else if (*state == "completed") parsed = State::completed;
    else if (*state == "canceled") parsed = State::canceled;
    else return std::nullopt;
    return browser::DownloadProgress{std::move(*guid), total->get<double>(), received->get<double>(), parsed,
                                     string_field(params, "filePath").value_or("")};
}

// One row of the table: a method name and a plain function pointer, which lets the table be
// constexpr. The params are mutable so that a parser can move strings out of them.
struct Parser {
    std::string_view method;
    std::optional<Event> (*parse)(Json& params);
};
// The busiest first: paused requests and binding calls carry the page's calls.
constexpr std::array parsers{
    Parser{"Fetch.requestPaused", request_paused},
    Parser{"Runtime.bindingCalled", binding_called},
    Parser{"Runtime.executionContextCreated", execution_context_created},
    Parser{"Runtime.executionContextDestroyed", execution_context_destroyed},
    Parser{"Runtime.executionContextsCleared", execution_contexts_cleared},
    Parser{"Page.frameNavigated", frame_navigated},
    Parser{"Page.navigatedWithinDocument", navigated_within_document},
    Parser{"Target.attachedToTarget", attached_to_target},
    Parser{"Target.detachedFromTarget", detached_from_target},
    Parser{"Target.targetCreated", target_created},
    Parser{"Target.targetInfoChanged", target_info_changed},
    Parser{"Target.targetDestroyed", target_destroyed},
    Parser{"Browser.downloadWillBegin", download_will_begin},
    Parser{"Browser.downloadProgress", download_progress},
};

// The string value after the first (or last) `"name":"` in text; empty if none.
std::string quoted_value(std::string_view text, std::string_view name, bool last) {
    // Built by appending: g++ 12 warns wrongly (-Wrestrict) on "x" + string.
    std::string key(1, '"');
    // The key includes the quotes and the colon, so it matches only JSON written without spaces
    // around the colon. In {"requestId":"7.1"} the 13-character key is found at 1, the value
    // starts at 14, its closing quote is at 17, and the result is 7.1. Escapes are not decoded:
    // the value ends at the next quote.
    key.append(name).append("\":\"");
    const auto at = last ? text.rfind(key) : text.find(key);
    if (at == std::string_view::npos) return {};
    const auto start = at + key.size();
    const auto end = text.find('"', start);
    // A value whose closing quote lies beyond the text gives an empty string rather than a
    // truncated id.
    return end == std::string_view::npos ? std::string() : std::string(text.substr(start, end - start));
}

}  // namespace

std::optional<Event> parse_event(std::string_view method, Json params) {
    // Names must match exactly. The first matching row decides, and its empty result means a
    // malformed event, which the caller cannot tell from an unknown one.
    for (const auto& parser : parsers)
        if (parser.method == method) return parser.parse(params);
    return std::nullopt;
}

std::optional<SessionEvent> parse_oversized_event(const OversizedMessage& message) {
    std::string_view head = message.head;
    // Compared as raw text, so the method has to be the message's first field, written without
    // spaces.
    if (!head.starts_with("{\"method\":\"Fetch.requestPaused\"")) return std::nullopt;
    auto request_id = quoted_value(head, "requestId", false);
    // Without an id there is nothing to answer, so the event is dropped. A session not found in
    // the tail does not drop it: it stays empty, which stands for the browser's own session. The
    // last match is the one taken there, so that a sessionId inside the parameters does not win
    // over the message's own.
    if (request_id.empty()) return std::nullopt;
    // The engine adds the session after the parameters.
    return SessionEvent{quoted_value(message.tail, "sessionId", true),
                        fetch::OversizedRequestPaused{std::move(request_id)}};
}

void deliver_events(DevToolsConnection& connection, std::function<void(const SessionEvent&)> handler) {
    // Both lambdas hold their own copy of handler, so state it keeps by value is not shared
    // between ordinary and oversized events. Whatever it refers to must live as long as the
    // connection may call it.
    connection.set_event_handler([handler](DevToolsEvent event) {
        if (auto parsed = parse_event(event.method, std::move(event.params)))
            handler(SessionEvent{std::move(event.session_id), std::move(*parsed)});
    });
    connection.set_oversized_handler([handler](const OversizedMessage& message) {
        if (auto parsed = parse_oversized_event(message)) handler(*parsed);
    });
}

}  // namespace casement::chromium::cdp
