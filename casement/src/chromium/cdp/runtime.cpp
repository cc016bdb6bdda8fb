/*
 * Sends Runtime commands on a session and turns the reply to an evaluation into an Evaluation. The
 * set-up commands report their outcome alone, and releasing an object group reports nothing. An
 * evaluation passes its reply through evaluation_from_reply before the caller's callback sees it.
 */
#include "chromium/cdp/runtime.hpp"

#include "chromium/cdp/fields.hpp"

namespace casement::chromium::cdp::runtime {

void enable(DevToolsConnection& connection, std::string_view session, Done done) {
    connection.call(enable_method, Json::object(), session, outcome_only(std::move(done)));
}

void add_binding(DevToolsConnection& connection, std::string_view session, std::string_view name, Done done) {
    connection.call(add_binding_method, {{"name", name}}, session, outcome_only(std::move(done)));
}

void add_world_binding(DevToolsConnection& connection, std::string_view session, std::string_view name,
                       std::string_view world_name, Done done) {
    // executionContextName is what limits the binding to contexts of that name; add_binding sends
    // the same command without it.
    connection.call(add_binding_method, {{"name", name}, {"executionContextName", world_name}}, session,
                    outcome_only(std::move(done)));
}

void release_object_group(DevToolsConnection& connection, std::string_view session, std::string_view group) {
    connection.call("Runtime.releaseObjectGroup", {{"objectGroup", group}}, session);
}

void run_if_waiting_for_debugger(DevToolsConnection& connection, std::string_view session, Done done) {
    connection.call("Runtime.runIfWaitingForDebugger", Json::object(), session, outcome_only(std::move(done)));
}

Evaluation evaluation_from_reply(const Json& reply) {
    Evaluation evaluation;
    if (auto* result = object_field(reply, "result"))
    {
        // A result of null is a value too: field finds it, so value then holds a JSON null, while
        // a missing "value" leaves it absent.
        if (auto* value = field(*result, "value")) evaluation.value = *value;
        evaluation.object_id = string_field(*result, "objectId");
    }
    // The mere presence of the details marks a failed script, whatever their type, so exception is
    // then set in every case.
    if (auto* details = field(reply, "exceptionDetails")) {
        const auto* exception = object_field(*details, "exception");
        evaluation.exception = exception ? string_field(*exception, "description") : std::nullopt;
        // Falls back in steps: with no description, {"text": "Uncaught"} gives "Uncaught", and
        // details without a text give "script failed".
        if (!evaluation.exception) evaluation.exception = string_field(*details, "text").value_or("script failed");
    }
    return evaluation;
}

void evaluate(DevToolsConnection& connection, std::string_view session, Evaluate what,
              std::function<void(Result<Evaluation>)> done) {
    Json params = {{"expression", std::move(what.expression)}};
    // Only what is asked for is sent: the engine's defaults stand for the rest.
    if (what.unique_context_id) params["uniqueContextId"] = std::move(*what.unique_context_id);
    if (what.await_promise) params["awaitPromise"] = true;
    if (what.return_by_value) params["returnByValue"] = true;
    if (what.object_group) params["objectGroup"] = std::move(*what.object_group);
    // A script that throws still arrives as an Evaluation, not as an error, so done has to look at
    // its exception as well.
    connection.call("Runtime.evaluate", std::move(params), session, reading(std::move(done), evaluation_from_reply));
}

}  // namespace casement::chromium::cdp::runtime
