#include "bridge/ipc_handler.hpp"

#include "bridge/page_texts.hpp"
#include "bridge/wire.hpp"
#include "support/url.hpp"

namespace quorvanta::bridge {

namespace {

constexpr std::string_view json_type = "application/json";
constexpr std::string_view octet_type = "application/octet-stream";

void add_cors(casement::Headers& headers) {
    headers.set("Access-Control-Allow-Origin", "*");
    // Script reading a cross-origin response sees few headers by default. Without this line the
    // page could not read the header that tells success from error.
    headers.set("Access-Control-Expose-Headers", std::string(texts::response_header));
}

// The path of a URL as sent: from the first "/" after the authority up to "?" or "#".
std::string_view raw_path(std::string_view url) {
    const auto scheme_end = url.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    rest = rest.substr(slash);
    return rest.substr(0, rest.find_first_of("?#"));
}

// A required header: visible ASCII, else the page-visible failure text.
std::expected<std::string_view, std::string> required_header(const casement::Headers& headers,
                                                               std::string_view name, std::string_view piece) {
    auto value = headers.get(name);
    if (!value) return std::unexpected(texts::missing_header(name));
    if (!is_visible_ascii(*value)) return std::unexpected(texts::header_not_string(piece));
    return *value;
}

std::expected<std::uint32_t, std::string> callback_id(const casement::Headers& headers, std::string_view name,
                                                      std::string_view piece) {
    auto value = required_header(headers, name, piece);
    if (!value) return std::unexpected(value.error());
    auto id = parse_u32(*value);
    if (!id) return std::unexpected(texts::header_not_numeric(piece));
    return *id;
}

}  // namespace

// The first failed check decides the text the page sees: content type, token, origin, callback id,
// error id, then the body. Changing the order changes which message a request with several faults
// gets. The command name is taken from the path without its leading slash and is not checked here,
// so it may be empty.
std::expected<CommandCall, std::string> parse_ipc_request(casement::SchemeRequest request) {
    CommandCall call;
    std::string_view path = raw_path(request.url);
    if (!path.empty()) path.remove_prefix(1);
    call.command = support::percent_decode_lossy(path);

    // A missing Content-Type, or one that is not visible ASCII, leaves the body to be read as
    // bytes. A readable header with no usable media type is a failure instead.
    std::string media_type(octet_type);
    if (auto content_type = request.headers.get("Content-Type"); content_type && is_visible_ascii(*content_type)) {
        auto essence = media_type_essence(*content_type);
        if (!essence) return std::unexpected(std::string(texts::unknown_content_type));
        media_type = std::move(*essence);
    }

    auto token = required_header(request.headers, texts::token_header, "invoke key");
    if (!token) return std::unexpected(token.error());
    call.call_token = std::string(*token);

    // The engine sets Origin; a page cannot.
    auto origin = request.headers.get("Origin");
    if (!origin) return std::unexpected(std::string(texts::origin_missing));
    if (!is_visible_ascii(*origin)) return std::unexpected(std::string(texts::origin_not_string));
    auto url = support::Url::parse(*origin);
    if (!url) return std::unexpected(std::string(texts::origin_not_url));
    call.url = std::move(*url);
    call.caller.origin = std::string(*origin);

    auto success = callback_id(request.headers, texts::callback_header, "callback");
    if (!success) return std::unexpected(success.error());
    call.callback = *success;
    auto error = callback_id(request.headers, texts::error_header, "error");
    if (!error) return std::unexpected(error.error());
    call.error = *error;

    if (media_type == octet_type) {
        call.body = std::move(request.body);
    } else if (media_type == json_type) {
        if (request.body.empty()) {
            call.body = Json::object();
        } else {
            // Checked now, so a malformed body is still reported first; built
            // only once the call has passed the token and access checks.
            const std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
            // The check builds no value; the full parser runs here just to get its error message.
            // The fixed text covers the case where the two disagree and the parser accepts the
            // body.
            if (!is_valid_json(text)) {
                auto json = parse_json(text);
                return std::unexpected(json ? std::string("invalid JSON") : json.error());
            }
            // The closure owns the body bytes, because the request is gone by the time dispatch
            // runs it. Until then call.body keeps its default, a null JSON value.
            call.deferred_body = [body = std::move(request.body)] {
                return parse_json(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
            };
        }
    } else {
        return std::unexpected(texts::content_type_not_implemented(media_type));
    }
    // Moved last, since the checks above still read from the request's headers.
    call.headers = std::move(request.headers);
    return call;
}

// Success and failure share status 200, so the outcome header alone separates an error value from
// a JSON result; both have the JSON content type. The reply is visited as an lvalue the function
// owns, which lets the byte body be moved out instead of copied.
casement::SchemeResponse ipc_reply_response(CommandReply reply) {
    casement::SchemeResponse response;
    response.status = 200;
    std::string_view outcome = "ok";
    std::visit(
        [&](auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, ReplyOk>) {
                response.headers.set("Content-Type", std::string(json_type));
                response.body.assign(r.json.begin(), r.json.end());
            } else if constexpr (std::is_same_v<T, ReplyBytes>) {
                response.headers.set("Content-Type", std::string(octet_type));
                response.body = std::move(r.bytes);
            } else {
                outcome = "error";
                response.headers.set("Content-Type", std::string(json_type));
                const std::string text = dump_lossy(r.value);
                response.body.assign(text.begin(), text.end());
            }
        },
        reply);
    response.headers.set(std::string(texts::response_header), std::string(outcome));
    add_cors(response.headers);
    return response;
}

casement::SchemeResponse ipc_text_response(int status, std::string_view text) {
    casement::SchemeResponse response;
    response.status = status;
    response.headers.set("Content-Type", "text/plain");
    response.body.assign(text.begin(), text.end());
    add_cors(response.headers);
    return response;
}

casement::SchemeHandler make_ipc_handler(std::shared_ptr<const Bridge> bridge) {
    return [bridge = std::move(bridge)](casement::WebView& page, casement::SchemeRequest request,
                                        casement::SchemeResponder responder) {
        // Only the top document calls; a subframe learns nothing, not even
        // whether the scheme is there, and no document is ever loaded from it.
        if (!request.from_main_frame || request.document) {
            responder.drop();
            return;
        }
        if (request.method == "OPTIONS") {
            casement::SchemeResponse response;
            response.headers.set("Access-Control-Allow-Headers", "*");
            add_cors(response.headers);
            responder.respond(std::move(response));
            return;
        }
        if (request.method != "POST") {
            responder.respond(ipc_text_response(405, texts::method_not_allowed));
            return;
        }
        auto webview = page.alive() ? page.shared() : nullptr;
        if (!webview) {
            responder.respond(ipc_text_response(500, texts::webview_gone));
            return;
        }
        auto call = parse_ipc_request(std::move(request));
        if (!call) {
            responder.respond(ipc_text_response(500, call.error()));
            return;
        }
        call->window_label = webview->window_label();
        call->webview_label = webview->label();
        call->webview = webview;

        // A command that forgets to answer still gets the page a readable
        // reply (its responder's default), never a bare 500 without CORS
        // headers, which would look like a failed transport.
        auto request_answer = std::make_shared<casement::SchemeResponder>(std::move(responder));
        call->respond = Responder(
            [request_answer](CommandReply reply) { request_answer->respond(ipc_reply_response(std::move(reply))); },
            [request_answer] { request_answer->drop(); });
        if (bridge) bridge->dispatch(std::move(*call));
    };
}

}  // namespace quorvanta::bridge
