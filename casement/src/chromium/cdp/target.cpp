/*
 * Sends the Target commands that find, open, attach to and close the engine's targets. Creating
 * and attaching read one id out of the reply: a target id names the page or worker itself, a
 * session id one attachment to it, and later commands need the right one of the two. Setting
 * auto-attach reports only its outcome, and the others report nothing.
 */
#include "chromium/cdp/target.hpp"

#include "chromium/cdp/fields.hpp"

namespace casement::chromium::cdp::target {

void set_discover_targets(DevToolsConnection& connection, std::string_view session, bool discover) {
    connection.call("Target.setDiscoverTargets", {{"discover", discover}}, session);
}

void create_target(DevToolsConnection& connection, std::string_view session, std::string_view url, bool new_window,
                   std::function<void(Result<std::string>)> created) {
    // A reply without a string targetId reaches created as an empty string, not as an error.
    connection.call("Target.createTarget", {{"url", url}, {"newWindow", new_window}}, session,
                    reading(std::move(created),
                            [](const Json& reply) { return string_field(reply, "targetId").value_or(""); }));
}

void close_target(DevToolsConnection& connection, std::string_view session, std::string_view target_id) {
    connection.call("Target.closeTarget", {{"targetId", target_id}}, session);
}

void attach_to_target(DevToolsConnection& connection, std::string_view session, std::string_view target_id,
                      std::function<void(Result<std::string>)> attached) {
    // flatten has to be true here and in set_auto_attach, since messages are told apart by the
    // session id they carry on the shared connection.
    connection.call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, session,
                    reading(std::move(attached),
                            [](const Json& reply) { return string_field(reply, "sessionId").value_or(""); }));
}

void set_auto_attach(DevToolsConnection& connection, std::string_view session, AutoAttach options, Done done) {
    connection.call(set_auto_attach_method,
                    {{"autoAttach", options.auto_attach},
                     {"waitForDebuggerOnStart", options.wait_for_debugger_on_start},
                     {"flatten", true}},
                    session, outcome_only(std::move(done)));
}

// The command travels on session, while attached_session is the one that ends.
void detach_from_target(DevToolsConnection& connection, std::string_view session, std::string_view attached_session) {
    connection.call("Target.detachFromTarget", {{"sessionId", attached_session}}, session);
}

}  // namespace casement::chromium::cdp::target
