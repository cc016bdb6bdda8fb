#pragma once
// The protocol's Fetch domain: requests paused before they are sent, and
// their answers.
#include "chromium/cdp/call.hpp"

#include <casement/http.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace casement::chromium::cdp::fetch {

// Its name, for texts that say which step of a set-up failed.
inline constexpr const char* enable_method = "Fetch.enable";
// Pauses every request whose URL matches one of the patterns, before it is sent.
void enable(DevToolsConnection& connection, std::string_view session, const std::vector<std::string>& url_patterns,
            Done done = nullptr);
// Lets the request go to the network as it is.
void continue_request(DevToolsConnection& connection, std::string_view session, std::string_view request_id);

struct FulfillRequest {
    std::string request_id;
    int response_code = 200;
    std::vector<std::pair<std::string, std::string>> response_headers;
    std::string body;  // base64
};
// Ends the request as a failed load, the page learning nothing more.
struct FailRequest {
    std::string request_id;
};
using Answer = std::variant<FulfillRequest, FailRequest>;
void fulfill_request(DevToolsConnection& connection, std::string_view session, FulfillRequest response,
                     Done done = nullptr);
void fail_request(DevToolsConnection& connection, std::string_view session, std::string_view request_id,
                  Done done = nullptr);
void answer(DevToolsConnection& connection, std::string_view session, Answer answer, Done done = nullptr);

struct Request {
    std::string url;
    std::string method = "GET";
    Headers headers;
    std::optional<std::string> post_data;  // as text: lossy for binary bodies
    // The body as base64 pieces, which keep binary bodies intact; absent when the engine sent none.
    std::optional<std::vector<std::string>> post_data_entries;
    friend bool operator==(const Request& a, const Request& b) {
        return a.url == b.url && a.method == b.method && a.headers.list() == b.headers.list() &&
               a.post_data == b.post_data && a.post_data_entries == b.post_data_entries;
    }
};
struct RequestPaused {
    std::string request_id;
    std::string frame_id;
    std::string resource_type;  // "Document" for a frame's document
    Request request;
    friend bool operator==(const RequestPaused&, const RequestPaused&) = default;
};
// A paused request whose message was too large to read: only its id is known,
// enough to answer it.
struct OversizedRequestPaused {
    std::string request_id;
    friend bool operator==(const OversizedRequestPaused&, const OversizedRequestPaused&) = default;
};

}  // namespace casement::chromium::cdp::fetch
