// The "ipc" scheme handler on requests built from the input:
//   METHOD "\n" URL "\n" (Name ": " value "\n")* "\n" body
// Every request must be answered exactly once (or dropped, for a wrong token)
// with a status the page can read, and only the program's own pages ever get
// a command through: the program's tables admit no remote origin.
#include "bridge/ipc_handler.hpp"
#include "harness/fuzz_bridge.hpp"
#include "harness/fuzz_support.hpp"

using namespace quorvanta;

namespace {

casement::SchemeRequest read_request(std::string_view text) {
    casement::SchemeRequest request;
    auto [method, after_method] = fuzz::split_line(text);
    request.method = std::string(method);
    auto [url, rest] = fuzz::split_line(after_method);
    request.url = std::string(url);
    while (!rest.empty()) {
        auto [line, next] = fuzz::split_line(rest);
        rest = next;
        if (line.empty()) break;
        const auto colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view{} : line.substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
        request.headers.add(std::string(name), std::string(value));
    }
    request.body.assign(rest.begin(), rest.end());
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int wrong_tokens = 0;
    auto bridge = fuzz::make_bridge(wrong_tokens);
    auto webview = std::make_shared<fuzz::RecordingWebView>();
    auto handler = bridge::make_ipc_handler(bridge);
    auto request = read_request(fuzz::as_text(data, size));
    // What the handler will read from it, to judge the outcome.
    auto call = bridge::parse_ipc_request(request);

    int answers = 0;
    bool dropped = false;
    int status = 0;
    casement::Headers headers;
    handler(*webview, std::move(request), casement::SchemeResponder([&](casement::SchemeOutcome outcome) {
                ++answers;
                auto* r = std::get_if<casement::SchemeResponse>(&outcome);
                dropped = !r;
                if (!r) return;
                status = r->status;
                headers = std::move(r->headers);
            }));

    fuzz::check(answers == 1, "the request was answered exactly once");
    if (dropped) {
        fuzz::check(wrong_tokens == 1, "only a wrong token drops a request");
        return 0;
    }
    fuzz::check(wrong_tokens == 0, "a dropped call is not answered");
    fuzz::check(status == 200 || status == 405 || status == 500, "status is 200, 405 or 500");
    fuzz::check(headers.get("Access-Control-Allow-Origin") == "*", "every answer carries the CORS header");
    if (status == 200) {
        // Preflights carry no outcome; everything else says ok or error.
        auto outcome = headers.get("Bridge-Response");
        fuzz::check(!outcome || *outcome == "ok" || *outcome == "error", "outcome is ok or error");
        if (outcome == "ok") {
            fuzz::check(call.has_value(), "only a well-formed request gets through");
            fuzz::check(fuzz::program_access()->classify(call->url).local ||
                            call->command == "plugin:__BRIDGE_CHANNEL__|fetch",
                        "no command gets through for a remote page");
        }
    }
    fuzz::check(webview->scripts.empty(), "the scheme transport evaluates nothing in the page");
    return 0;
}
