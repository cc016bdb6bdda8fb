/*
 * Each function here turns its arguments into one Page command for the given session and hands it
 * to the connection. Those that take a Done wrap it with outcome_only, so the caller learns how
 * the command ended but not what the reply held. Creating an isolated world is the exception, as
 * its reply is read for the new context's id.
 */
#include "chromium/cdp/page.hpp"

#include "chromium/cdp/fields.hpp"

namespace casement::chromium::cdp::page {

void enable(DevToolsConnection& connection, std::string_view session, Done done) {
    // Json::object() gives an empty object, where a default-made Json would be null.
    connection.call(enable_method, Json::object(), session, outcome_only(std::move(done)));
}

void navigate(DevToolsConnection& connection, std::string_view session, std::string_view url) {
    connection.call("Page.navigate", {{"url", url}}, session);
}

void bring_to_front(DevToolsConnection& connection, std::string_view session) {
    connection.call("Page.bringToFront", Json::object(), session);
}

void add_script_to_evaluate_on_new_document(DevToolsConnection& connection, std::string_view session,
                                            std::string source, Done done) {
    connection.call("Page.addScriptToEvaluateOnNewDocument", {{"source", std::move(source)}}, session,
                    outcome_only(std::move(done)));
}

void add_world_script_to_evaluate_on_new_document(DevToolsConnection& connection, std::string_view session,
                                                  std::string source, std::string_view world_name, Done done) {
    // The same command as for the page's own world; worldName alone moves the script into the
    // isolated one.
    connection.call("Page.addScriptToEvaluateOnNewDocument", {{"source", std::move(source)}, {"worldName", world_name}},
                    session, outcome_only(std::move(done)));
}

void create_isolated_world(DevToolsConnection& connection, std::string_view session, std::string_view frame_id,
                           std::string_view world_name, std::function<void(Result<long>)> made) {
    connection.call("Page.createIsolatedWorld", {{"frameId", frame_id}, {"worldName", world_name}}, session,
                    reading(std::move(made), [](const Json& reply) -> Result<long> {
                        // The id must be a JSON integer: 7 is passed on as 7, while "7" or a
                        // missing field becomes the failure below, so made never gets a made-up
                        // id.
                        if (auto id = integer_field(reply, "executionContextId")) return *id;
                        return fail("the engine named no script context for the world");
                    }));
}

}  // namespace casement::chromium::cdp::page
