/*
 * Sends the Fetch domain's commands. After enable, the engine pauses matching requests and reports
 * each with an id; that id then goes back through continue_request, to let the request go on, or
 * through answer, which picks fulfill_request or fail_request by the type the variant holds.
 */
#include "chromium/cdp/fetch.hpp"

namespace casement::chromium::cdp::fetch {

void enable(DevToolsConnection& connection, std::string_view session, const std::vector<std::string>& url_patterns,
            Done done) {
    auto patterns = Json::array();
    for (const auto& pattern : url_patterns) patterns.push_back({{"urlPattern", pattern}, {"requestStage", "Request"}});
    connection.call(enable_method, {{"patterns", std::move(patterns)}}, session, outcome_only(std::move(done)));
}

void continue_request(DevToolsConnection& connection, std::string_view session, std::string_view request_id) {
    // No reply handler is given, so the caller does not learn whether the engine accepted it.
    connection.call("Fetch.continueRequest", {{"requestId", request_id}}, session);
}

void fulfill_request(DevToolsConnection& connection, std::string_view session, FulfillRequest response, Done done) {
    // A list of name and value objects rather than one object keyed by name, so repeated headers,
    // such as two Set-Cookie lines, both survive in their order. The body is passed on as it is
    // and must already be base64.
    auto headers = Json::array();
    for (auto& [name, value] : response.response_headers)
        headers.push_back({{"name", std::move(name)}, {"value", std::move(value)}});
    connection.call("Fetch.fulfillRequest",
                    {{"requestId", std::move(response.request_id)},
                     {"responseCode", response.response_code},
                     {"responseHeaders", std::move(headers)},
                     {"body", std::move(response.body)}},
                    session, outcome_only(std::move(done)));
}

void fail_request(DevToolsConnection& connection, std::string_view session, std::string_view request_id, Done done) {
    connection.call("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}}, session,
                    outcome_only(std::move(done)));
}

void answer(DevToolsConnection& connection, std::string_view session, Answer answer, Done done) {
    if (auto* response = std::get_if<FulfillRequest>(&answer))
        return fulfill_request(connection, session, std::move(*response), std::move(done));
    // With two alternatives, a variant that holds no FulfillRequest holds a FailRequest; a third
    // one would make std::get throw here.
    fail_request(connection, session, std::get<FailRequest>(answer).request_id, std::move(done));
}

}  // namespace casement::chromium::cdp::fetch
