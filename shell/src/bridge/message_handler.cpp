#include "bridge/message_handler.hpp"

#include "bridge/callback_scripts.hpp"
#include "bridge/page_texts.hpp"
#include "bridge/wire.hpp"

#include <fmt/format.h>

namespace quorvanta::bridge {

namespace {

// The range is checked on the 64-bit value before narrowing: 4294967295 passes, while 4294967296
// is refused instead of turning into 0. Negative numbers and ones written with a fraction, such as
// 1.0, are not unsigned integers to the JSON library and fail as well.
std::expected<std::uint32_t, std::string> id_field(const Json& object, const char* field) {
    auto it = object.find(field);
    if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", field));
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xffffffffu)
        return std::unexpected(fmt::format("invalid type for field `{}`: expected an unsigned 32-bit number", field));
    return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

std::expected<std::string, std::string> string_field(const Json& object, const char* field) {
    auto it = object.find(field);
    if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", field));
    if (!it->is_string()) return std::unexpected(fmt::format("invalid type for field `{}`: expected a string", field));
    return it->get<std::string>();
}

}  // namespace

// Fields are checked in the order cmd, callback, error, callToken, options, and the first problem
// is the one reported. Options, and the headers and blocked flag inside it, may be missing or
// null, which counts the same; any other wrong type fails the whole message.
std::expected<FallbackMessage, std::string> parse_fallback_message(std::string_view text) {
    auto json = parse_json_without_member(text, "payload");
    if (!json) return std::unexpected(json.error());
    if (!json->is_object()) return std::unexpected(std::string("invalid type: expected a message object"));
    FallbackMessage message;
    auto cmd = string_field(*json, "cmd");
    if (!cmd) return std::unexpected(cmd.error());
    message.cmd = std::move(*cmd);
    auto callback = id_field(*json, "callback");
    if (!callback) return std::unexpected(callback.error());
    message.callback = *callback;
    auto error = id_field(*json, "error");
    if (!error) return std::unexpected(error.error());
    message.error = *error;
    auto token = string_field(*json, "callToken");
    if (!token) return std::unexpected(token.error());
    message.call_token = std::move(*token);
    // Its syntax is checked above; the value is built later, if at all.
    message.has_payload = true;

    if (auto options = json->find("options"); options != json->end() && !options->is_null()) {
        if (!options->is_object()) return std::unexpected(std::string("invalid type for field `options`: expected an object"));
        if (auto headers = options->find("headers"); headers != options->end() && !headers->is_null()) {
            if (!headers->is_object())
                return std::unexpected(std::string("invalid type for field `headers`: expected an object"));
            for (const auto& [name, value] : headers->items()) {
                if (!value.is_string())
                    return std::unexpected(fmt::format("invalid type for header `{}`: expected a string", name));
                message.headers.add(name, value.get<std::string>());
            }
        }
        if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end() && !blocked->is_null()) {
            if (!blocked->is_boolean())
                return std::unexpected(
                    std::string("invalid type for field `customProtocolIpcBlocked`: expected a boolean"));
            message.ipc_blocked = blocked->get<bool>();
        }
    }
    return message;
}

// Reads the whole message a second time, now with the payload. Just a missing member becomes an
// empty object; a payload given as null is found and stays null.
std::expected<Json, std::string> fallback_payload(std::string_view text) {
    auto json = parse_json(text);
    if (!json) return std::unexpected(json.error());
    // A missing payload is read like the primary transport's empty body.
    if (!json->is_object()) return Json::object();
    auto it = json->find("payload");
    return it != json->end() ? std::move(*it) : Json::object();
}

// Errors go to the error callback and results to the success callback. Objects, arrays and bytes
// may take the channel route, where channel_message can park them; scalars such as 5 or "hi" are
// written straight into a callback script. When the channel is not allowed, everything is written
// inline whatever its size.
PageScript fallback_reply(std::uint32_t callback, std::uint32_t error, CommandReply reply, bool channel_allowed,
                          PendingData& pending, std::string owner) {
    if (auto* failure = std::get_if<ReplyError>(&reply)) {
        std::string text;
        try {
            text = failure->value.dump();
        } catch (const Json::exception& e) {
            // The dump throws when a string in the error value is not valid UTF-8. The writer's
            // message then takes the value's place, so the page's error callback still runs.
            text = dump_lossy(Json(e.what()));
        }
        return {scripts::run_callback(error, text), {}};
    }
    if (auto* ok = std::get_if<ReplyOk>(&reply)) {
        // Empty text would leave the callback without a value, and front() below must not be
        // called on an empty string.
        if (ok->json.empty()) return {scripts::run_callback(callback, "null"), {}};
        const char first = ok->json.front();
        if (channel_allowed && (first == '{' || first == '['))
            return channel_message(callback, std::nullopt, std::move(ok->json), pending, std::move(owner));
        return {scripts::run_callback(callback, ok->json), {}};
    }
    auto& bytes = std::get<ReplyBytes>(reply).bytes;
    if (channel_allowed) return channel_message(callback, std::nullopt, std::move(bytes), pending, std::move(owner));
    return {scripts::run_callback(callback, scripts::bytes_as_json_array(bytes)), {}};
}

std::function<void(casement::WebView&, casement::HostMessage)> make_message_handler(std::shared_ptr<const Bridge> bridge) {
    return [bridge = std::move(bridge)](casement::WebView& webview, casement::HostMessage host_message) {
        auto handle = webview.shared();
        auto message = parse_fallback_message(host_message.body);
        if (!message) {
            handle->evaluate_for(host_message.sender, scripts::console_error(message.error()));
            return;
        }
        if (!bridge) return;
        CommandCall call;
        call.command = std::move(message->cmd);
        call.callback = message->callback;
        call.error = message->error;
        if (auto url = support::Url::parse(host_message.page_url)) call.url = std::move(*url);
        call.caller = host_message.sender;
        call.body = Json::object();
        call.deferred_body = [text = std::move(host_message.body)] { return fallback_payload(text); };
        call.headers = std::move(message->headers);
        call.call_token = std::move(message->call_token);
        call.window_label = webview.window_label();
        call.webview_label = webview.label();
        call.webview = handle;
        call.pending_data = bridge->pending_data();

        const bool channel_allowed = !message->ipc_blocked && call.command != texts::channel_fetch_command;
        auto pending = bridge->pending_data();
        // The page hears on whichever thread the command answers: the web view hops itself.
        call.respond = Responder([handle, pending, channel_allowed, callback = call.callback, error = call.error,
                                  owner = call.url.origin(), caller = call.caller](CommandReply reply) {
            evaluate_in_page(handle, caller,
                             fallback_reply(callback, error, std::move(reply), channel_allowed, *pending, owner), pending);
        });
        bridge->dispatch(std::move(call));
    };
}

}  // namespace quorvanta::bridge
