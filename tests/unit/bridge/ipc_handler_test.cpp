/*
 * Sends whole scheme requests through the handler made by make_ipc_handler and checks the status,
 * headers and body that come back. The fixture wires a test bridge, a recording web view and the
 * handler together, and its send method turns the handler's outcome into a plain Answer. A large
 * table covers requests that are answered, each row changing a good greet call in a few places.
 * Separate tests cover what a table can't show: dropped requests, closed pages, the order of the
 * checks, very large bodies, and replies that come late or not at all.
 */
#include "bridge_fixture.hpp"

#include "bridge/page_texts.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quorvanta::bridge {
namespace {

using testing::RecordingWebView;
using testing::test_token;

// Separates three results: a response sets status, a deliberate end sets dropped, and a responder
// that was never called leaves both at their defaults.
struct Answer {
    std::optional<int> status;  // absent: not answered with a response
    bool dropped = false;       // ended on purpose without a response
    casement::Headers headers;
    std::string body;
};

class IpcHandlerTest : public ::testing::Test {
protected:
    // Fits only requests answered before the handler returns. The responder writes into a local by
    // reference, so a later reply would miss the returned copy and touch a variable that is gone;
    // tests with late replies capture the outcome themselves.
    Answer send(casement::SchemeRequest request) {
        Answer answer;
        handler(*webview, std::move(request), casement::SchemeResponder([&](casement::SchemeOutcome outcome) {
                    auto* r = std::get_if<casement::SchemeResponse>(&outcome);
                    // get_if yields null for any outcome that isn't a response, and that counts as
                    // dropped.
                    if (!r) {
                        answer.dropped = true;
                        return;
                    }
                    answer.status = r->status;
                    answer.headers = std::move(r->headers);
                    answer.body.assign(r->body.begin(), r->body.end());
                }));
        return answer;
    }

    std::shared_ptr<Bridge> bridge = testing::make_bridge();
    std::shared_ptr<RecordingWebView> webview = std::make_shared<RecordingWebView>();
    // Built from bridge, so it must be declared after it: members are initialised in the order of
    // declaration.
    casement::SchemeHandler handler = make_ipc_handler(bridge);
    // Stays empty unless a test installs an error line callback that appends to it.
    std::vector<std::string> error_lines;
};

// Headers of a call that passes the checks. Tests start from these and spoil one, so a failure has
// a single cause. Passing nullopt leaves out Content-Type, and the callback and error ids differ
// so that they can't be mistaken for each other.
casement::Headers good_headers(std::optional<std::string> content_type = "application/json") {
    casement::Headers h{{"Origin", "http://shell.localhost"},
                        {"Bridge-Callback", "11"},
                        {"Bridge-Error", "22"},
                        {"Bridge-Call-Token", std::string(test_token)}};
    if (content_type) h.add("Content-Type", *content_type);
    return h;
}

// Copies by range and not as a C string, so NUL bytes and bytes above 0x7f arrive unchanged.
casement::Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The defaults describe a valid greet call, so a row names only what it changes. status has no
// usable default and must be set in each row. An absent content_type or outcome is an expectation
// too: the answer must not carry that header.
struct Case {
    std::string name;
    std::string method = "POST";
    std::string path = "greet";
    casement::Headers headers = good_headers();
    std::string body = R"({"name":"abc"})";
    int status = 0;
    std::optional<std::string> content_type = std::nullopt;
    std::optional<std::string> outcome = std::nullopt;  // Bridge-Response
    std::string expected_body = {};
    // Set where the message goes on with the JSON library's own wording and position, which these
    // tests don't pin down.
    bool body_is_prefix = false;
};

// Works on a copy, so the caller's headers stay as they were. The rows rely on set replacing a
// value that is already there, as with the token.
casement::Headers with(casement::Headers h, std::string name, std::string value) {
    h.set(std::move(name), std::move(value));
    return h;
}
// Rebuilds the list in its old order and leaves out each entry with this name, not just the first.
casement::Headers without(casement::Headers h, std::string_view name) {
    casement::Headers out;
    for (const auto& [n, v] : h)
        if (!casement::header_name_equals(n, name)) out.add(n, v);
    return out;
}

// Command results and errors travel as JSON strings, so the expected body needs the quotes and
// escapes: Hello becomes "Hello" with its quotation marks.
std::string quoted(std::string_view s) { return nlohmann::json(std::string(s)).dump(); }

// Defined above the instantiation that calls cases(), so it is initialised before the rows copy
// it.
const std::string greeting = quoted("Hello, abc! You've been greeted from C++!");

// Two kinds of failure are kept apart. A request that can't be read as a call gets 500 (or 405 for
// its method) with a plain text reason and no Bridge-Response. A call that was read but then
// refused, not found or given bad arguments gets 200 with Bridge-Response set to error and a JSON
// body, so the page can tell a broken request from a command that said no.
std::vector<Case> cases() {
    // Base for the rows that alter one header. Callback and error ids must fit in 32 unsigned
    // bits: 4294967295 is accepted, while 4294967296 and -1 are refused and don't wrap around. The
    // unparsable content type row also lacks its token, which shows that the content type is
    // judged first.
    auto h = good_headers();
    // The command is the percent-decoded path without its query, so plugin%3Aecho%7Cbody runs
    // plugin:echo|body. Pieces after the second are ignored, and a missing second piece is an
    // empty name, hence the two spaces in "Command  not found". The body is bytes if the content
    // type is absent or not ASCII, and an empty JSON body counts as an empty object. Fetching
    // channel data is answered with its own error even for a remote origin, where greet is
    // refused.
    return {
        {.name = "greet", .status = 200, .content_type = "application/json", .outcome = "ok", .expected_body = greeting},
        {.name = "options_preflight", .method = "OPTIONS", .headers = {}, .body = "", .status = 200,
         .expected_body = ""},
        {.name = "get", .method = "GET", .status = 405, .content_type = "text/plain",
         .expected_body = "only POST and OPTIONS are allowed"},
        {.name = "put", .method = "PUT", .status = 405, .content_type = "text/plain",
         .expected_body = "only POST and OPTIONS are allowed"},
        {.name = "content_type_unparsable_wins_over_missing_token",
         .headers = with(without(h, "Bridge-Call-Token"), "Content-Type", "json"), .status = 500,
         .content_type = "text/plain", .expected_body = "unknown content type"},
        {.name = "token_missing", .headers = without(h, "Bridge-Call-Token"), .status = 500,
         .content_type = "text/plain", .expected_body = "missing Bridge-Call-Token header"},
        {.name = "token_not_visible_ascii", .headers = with(h, "Bridge-Call-Token", "abc\x01"), .status = 500,
         .content_type = "text/plain", .expected_body = "Casement invoke key header value must be a string"},
        {.name = "origin_missing", .headers = without(h, "Origin"), .status = 500, .content_type = "text/plain",
         .expected_body = "missing Origin header"},
        {.name = "origin_not_ascii", .headers = with(h, "Origin", "http://sh\xc3\xa9ll.localhost"), .status = 500,
         .content_type = "text/plain", .expected_body = "Origin header value must be a string"},
        {.name = "origin_not_url", .headers = with(h, "Origin", "null"), .status = 500, .content_type = "text/plain",
         .expected_body = "Origin header is not a valid URL"},
        {.name = "callback_missing", .headers = without(h, "Bridge-Callback"), .status = 500,
         .content_type = "text/plain", .expected_body = "missing Bridge-Callback header"},
        {.name = "callback_not_ascii", .headers = with(h, "Bridge-Callback", "1\x7f"), .status = 500,
         .content_type = "text/plain", .expected_body = "Casement callback header value must be a string"},
        {.name = "callback_above_u32", .headers = with(h, "Bridge-Callback", "4294967296"), .status = 500,
         .content_type = "text/plain", .expected_body = "Casement callback header value must be a numeric string"},
        {.name = "callback_negative", .headers = with(h, "Bridge-Callback", "-1"), .status = 500,
         .content_type = "text/plain", .expected_body = "Casement callback header value must be a numeric string"},
        {.name = "callback_largest_u32", .headers = with(h, "Bridge-Callback", "4294967295"), .status = 200,
         .content_type = "application/json", .outcome = "ok", .expected_body = greeting},
        {.name = "error_missing", .headers = without(h, "Bridge-Error"), .status = 500, .content_type = "text/plain",
         .expected_body = "missing Bridge-Error header"},
        {.name = "error_not_ascii", .headers = with(h, "Bridge-Error", "\x80"), .status = 500,
         .content_type = "text/plain", .expected_body = "Casement error header value must be a string"},
        {.name = "error_not_numeric", .headers = with(h, "Bridge-Error", "12a"), .status = 500,
         .content_type = "text/plain", .expected_body = "Casement error header value must be a numeric string"},
        {.name = "json_unparsable", .body = "{\"name\":", .status = 500, .content_type = "text/plain",
         .expected_body = "[json.exception.parse_error.101]", .body_is_prefix = true},
        {.name = "json_invalid_utf8", .body = "{\"name\":\"\xff\"}", .status = 500, .content_type = "text/plain",
         .expected_body = "[json.exception.parse_error.101]", .body_is_prefix = true},
        // JSON.stringify writes a lone surrogate as an escape the parser refuses.
        {.name = "json_lone_surrogate_escape", .body = R"({"name":"\ud800"})", .status = 200,
         .content_type = "application/json", .outcome = "ok",
         .expected_body = "\"Hello, \xEF\xBF\xBD! You've been greeted from C++!\""},
        {.name = "json_nested_too_deep", .body = std::string(100000, '[') + std::string(100000, ']'), .status = 500,
         .content_type = "text/plain", .expected_body = "JSON nesting deeper than 512 levels is not accepted"},
        {.name = "media_type_not_implemented", .headers = with(h, "Content-Type", "text/html; charset=utf-8"),
         .status = 500, .content_type = "text/plain", .expected_body = "content type text/html is not implemented"},
        {.name = "json_with_parameters", .headers = with(h, "Content-Type", "Application/JSON; charset=utf-8"),
         .status = 200, .content_type = "application/json", .outcome = "ok", .expected_body = greeting},
        {.name = "empty_json_body_is_empty_object", .body = "", .status = 200, .content_type = "application/json",
         .outcome = "error",
         .expected_body = quoted("invalid args `name` for command `greet`: command greet missing required key name")},
        {.name = "no_content_type_is_bytes", .headers = without(h, "Content-Type"), .status = 200,
         .content_type = "application/json", .outcome = "error",
         .expected_body = quoted("invalid args `name` for command `greet`: command greet expected a value for key "
                                 "name but the IPC call used a bytes payload")},
        {.name = "non_ascii_content_type_is_bytes", .path = "plugin:echo|body",
         .headers = with(h, "Content-Type", "application/json\xc3\xa9"), .body = "{x", .status = 200,
         .content_type = "application/octet-stream", .outcome = "ok", .expected_body = "{x"},
        {.name = "unknown_command", .path = "gree", .status = 200, .content_type = "application/json",
         .outcome = "error", .expected_body = quoted("Command gree not found")},
        {.name = "command_percent_decoded", .path = "plugin%3Aecho%7Cbody", .status = 200,
         .content_type = "application/json", .outcome = "ok", .expected_body = R"({"name":"abc"})"},
        {.name = "command_invalid_utf8_replaced", .path = "gr%FFeet", .status = 200,
         .content_type = "application/json", .outcome = "error", .expected_body = quoted("Command gr\uFFFDeet not found")},
        {.name = "query_not_part_of_command", .path = "greet?x=1", .status = 200, .content_type = "application/json",
         .outcome = "ok", .expected_body = greeting},
        {.name = "service_missing", .path = "plugin:missing|x", .status = 200, .content_type = "application/json",
         .outcome = "error", .expected_body = quoted("plugin missing not found")},
        {.name = "service_command_missing", .path = "plugin:echo|nope", .status = 200,
         .content_type = "application/json", .outcome = "error", .expected_body = quoted("Command nope not found")},
        {.name = "service_without_command_piece", .path = "plugin:echo", .status = 200,
         .content_type = "application/json", .outcome = "error", .expected_body = quoted("Command  not found")},
        {.name = "extra_pieces_ignored", .path = "plugin:echo|body|extra", .status = 200,
         .content_type = "application/json", .outcome = "ok", .expected_body = R"({"name":"abc"})"},
        {.name = "bytes_reply", .path = "plugin:echo|body", .headers = with(h, "Content-Type", "application/octet-stream"),
         .body = std::string("\x00\xff\x01", 3), .status = 200, .content_type = "application/octet-stream",
         .outcome = "ok", .expected_body = std::string("\x00\xff\x01", 3)},
        {.name = "refused_by_access_control", .path = "plugin:echo|other", .status = 200,
         .content_type = "application/json", .outcome = "error",
         .expected_body = quoted("Command plugin:echo|other not allowed by ACL")},
        {.name = "remote_caller_refused", .headers = with(h, "Origin", "https://app.quorvanta.example"), .status = 200,
         .content_type = "application/json", .outcome = "error",
         .expected_body = quoted("Command greet not allowed by ACL")},
        {.name = "channel_fetch_without_id", .path = "plugin:__BRIDGE_CHANNEL__|fetch",
         .headers = with(h, "Origin", "https://app.quorvanta.example"), .body = "null", .status = 200,
         .content_type = "application/json", .outcome = "error", .expected_body = quoted("missing channel id header")},
        {.name = "channel_fetch_unknown_id", .path = "plugin:__BRIDGE_CHANNEL__|fetch",
         .headers = with(h, "Bridge-Channel-Id", "777"), .body = "null", .status = 200,
         .content_type = "application/json", .outcome = "error", .expected_body = quoted("data not found")},
    };
}

// Adds the parameter to the existing fixture, so plain TEST_F tests can share send and the members
// without needing a Case.
class IpcRequestTable : public IpcHandlerTest, public ::testing::WithParamInterface<Case> {};

TEST_P(IpcRequestTable, AnswersWithExactStatusHeadersAndBody) {
    const Case& c = GetParam();
    // The path is appended as written, so percent escapes and the query reach the handler
    // undecoded.
    casement::SchemeRequest request{c.method, "http://ipc.localhost/" + c.path, c.headers, bytes_of(c.body)};
    const Answer answer = send(std::move(request));
    // Compares an optional with a number: a dropped or unanswered request has no status and fails
    // here.
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.headers.get("Content-Type"), c.content_type);
    EXPECT_EQ(answer.headers.get("Bridge-Response"), c.outcome);
    // Expected on failures as well. The page's origin differs from ipc.localhost, so without this
    // header the browser would hide the response, reason included, from the script.
    EXPECT_EQ(answer.headers.get("Access-Control-Allow-Origin"), "*");
    // Scripts can read only a few response headers across origins by default. Bridge-Response
    // isn't one of them, and without it a page couldn't tell an ok from an error, since both have
    // status 200.
    EXPECT_EQ(answer.headers.get("Access-Control-Expose-Headers"), "Bridge-Response");
    // Browsers take the list of allowed request headers from the preflight answer, so it is
    // checked there only.
    if (c.method == "OPTIONS") {
        EXPECT_EQ(answer.headers.get("Access-Control-Allow-Headers"), "*");
    }
    if (c.body_is_prefix) {
        EXPECT_TRUE(answer.body.starts_with(c.expected_body)) << answer.body;
    } else {
        EXPECT_EQ(answer.body, c.expected_body);
    }
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, IpcRequestTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(IpcHandlerTest, GoneWebViewIsRefusedBeforeParsing) {
    webview->close();
    // Sent without any headers, which would normally be refused for a missing one. Getting the web
    // view message instead proves that the closed page is noticed first.
    const Answer answer = send({"POST", "http://ipc.localhost/greet", {}, {}});
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.body, "failed to acquire webview reference");
    EXPECT_EQ(answer.headers.get("Access-Control-Allow-Origin"), "*");
}

TEST_F(IpcHandlerTest, WrongTokenIsDroppedAndOnlyTheReceivedValueIsReported) {
    // The line arrives as a view, so emplace_back stores a copy that is still valid after the
    // callback returns.
    bridge->set_error_line(casement::make_test_key(), [&](std::string_view line) { error_lines.emplace_back(line); });
    const Answer answer = send({"POST", "http://ipc.localhost/greet",
                                with(good_headers(), "Bridge-Call-Token", "0123456789abcdefghiX"),
                                bytes_of(R"({"name":"abc"})")});
    EXPECT_TRUE(answer.dropped) << "the engine closes the request without a response";
    ASSERT_EQ(error_lines.size(), 1u);
    // The line quotes what the caller sent, which helps in finding a mismatch. The bridge's own
    // token must not appear, because the error line may end up where others can read it.
    EXPECT_NE(error_lines[0].find("0123456789abcdefghiX"), std::string::npos);
    EXPECT_EQ(error_lines[0].find(test_token), std::string::npos);
}

// Neither a subframe nor a navigation (a form posted to the scheme, a page
// sent there) is ever answered: no document comes from it.
TEST_F(IpcHandlerTest, SubframeRequestsAndDocumentsAreDroppedUnread) {
    bridge->set_error_line(casement::make_test_key(), [&](std::string_view line) { error_lines.emplace_back(line); });
    // Makes six requests: three from a subframe that are not documents, and three documents from
    // the main frame. Either mark alone is therefore enough for a drop, even for OPTIONS and GET,
    // which otherwise get 200 and 405.
    for (const bool subframe : {true, false})
        for (const char* method : {"GET", "OPTIONS", "POST"}) {
            // The headers and the token are good, so nothing but the marks set below can cause the
            // drop.
            casement::SchemeRequest request{method, "http://ipc.localhost/greet", good_headers(),
                                            bytes_of(R"({"name":"x"})")};
            request.from_main_frame = !subframe;
            request.document = !subframe;
            EXPECT_TRUE(send(std::move(request)).dropped) << method << (subframe ? " from a subframe" : " document");
        }
    EXPECT_TRUE(error_lines.empty()) << "not even the token is looked at";
}

// The body is checked for syntax first, so the error order stays; it is
// built only for a call that passed the token and access checks.
TEST_F(IpcHandlerTest, BodiesAreBuiltOnlyForAdmittedCalls) {
    bridge->set_error_line(casement::make_test_key(), [&](std::string_view line) { error_lines.emplace_back(line); });
    // Used for both requests below, so only the body decides which check ends the call.
    const auto wrong = with(good_headers(), "Bridge-Call-Token", "0123456789abcdefghiX");
    // Broken JSON with a wrong token is answered as a syntax error and reports no token. The next
    // request has the same token but a well-formed body; it gets past the syntax check, is
    // dropped, and leaves one error line.
    EXPECT_EQ(send({"POST", "http://ipc.localhost/greet", wrong, bytes_of("[1,")}).status, 500);
    EXPECT_TRUE(error_lines.empty());
    EXPECT_TRUE(send({"POST", "http://ipc.localhost/greet", wrong, bytes_of(R"({"name":"abc"})")}).dropped);
    EXPECT_EQ(error_lines.size(), 1u);
}

TEST_F(IpcHandlerTest, HundredMegabyteBodiesAreHandled) {
    // 100 x 2^20 = 104857600 bytes.
    const std::size_t size = 100u << 20;
    std::string big(size, 'a');
    // The echo command sends the bytes back, so the full size has to survive both directions.
    Answer bytes = send({"POST", "http://ipc.localhost/plugin:echo|body",
                         with(good_headers(), "Content-Type", "application/octet-stream"), bytes_of(big)});
    EXPECT_EQ(bytes.status, 200);
    EXPECT_EQ(bytes.body.size(), size);

    // Now the text opens an array and continues with letters, so it stops being valid JSON at the
    // second character. The same size then goes through the JSON path and must end in an ordinary
    // error.
    big.front() = '[';
    Answer json = send({"POST", "http://ipc.localhost/greet", good_headers(), bytes_of(big)});
    EXPECT_EQ(json.status, 500);
    // Prints at most 200 characters on failure, in case the body is huge.
    EXPECT_TRUE(json.body.starts_with("[json.exception.parse_error")) << json.body.substr(0, 200);
}

TEST_F(IpcHandlerTest, ReplyFromAnotherThreadIsAnsweredOnce) {
    class LateService : public Service {
    public:
        std::string_view name() const override { return "late"; }
        // Returns true to claim the call although no reply exists yet. The thread holds its own
        // copy of the responder, because call is only borrowed and may be gone when the thread
        // runs.
        bool handle(std::string_view, CommandCall& call, const CallScopes&) override {
            thread = std::thread([r = call.respond] {
                r.resolve(1);
                // Must have no effect, since the first resolve has already answered the request.
                r.resolve(2);
            });
            return true;
        }
        // Kept as a member so that the test can join it. A std::thread destroyed while still
        // joinable ends the program.
        std::thread thread;
    };
    auto late = std::make_shared<LateService>();
    auto tables = testing::echo_tables();
    // The access check comes before the service, so the new command needs an entry of its own:
    // here for the label main and the local origin. Without it the call would be refused and the
    // thread never started.
    tables.allowed["plugin:late|x"] = {AccessEntry{std::nullopt, {"main"}, {}, LocalOrigin{}}};
    auto local_bridge = std::make_shared<Bridge>(
        CallToken::from_text(casement::make_test_key(), std::string(test_token)),
        std::make_shared<const access::AccessControl>(tables, access::OriginSetup{}), lib::command_table);
    local_bridge->add_service(late);
    auto local_handler = make_ipc_handler(local_bridge);

    // The responder may run on the service's thread, so adding to bodies is locked.
    std::mutex mutex;
    std::vector<std::string> bodies;
    local_handler(*webview, {"POST", "http://ipc.localhost/plugin:late|x", good_headers(), {}},
                  casement::SchemeResponder([&](casement::SchemeOutcome outcome) {
                      // std::get throws if the outcome is a drop, so only a real response is
                      // accepted here.
                      const auto& r = std::get<casement::SchemeResponse>(outcome);
                      std::lock_guard lock(mutex);
                      bodies.emplace_back(r.body.begin(), r.body.end());
                  }));
    // Joining makes sure that both resolves have run and that their effects are visible here, so
    // bodies can be read without the lock. Counting earlier could miss a second answer.
    late->thread.join();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "1");
}

TEST_F(IpcHandlerTest, CommandThatNeverRepliesStillGetsAReadableAnswer) {
    class SilentService : public Service {
    public:
        // Takes the name echo, so the stock echo tables already admit plugin:echo|body and no
        // extra access entry is needed.
        std::string_view name() const override { return "echo"; }
        // Claims the call but neither replies nor keeps a copy of the responder. When the last
        // copy goes away the call is still open, and that end has to produce the error answer
        // checked below.
        bool handle(std::string_view, CommandCall&, const CallScopes&) override { return true; }
    };
    auto quiet = std::make_shared<Bridge>(
        CallToken::from_text(casement::make_test_key(), std::string(test_token)),
        std::make_shared<const access::AccessControl>(testing::echo_tables(), access::OriginSetup{}), lib::command_table);
    quiet->add_service(std::make_shared<SilentService>());
    auto quiet_handler = make_ipc_handler(quiet);
    // Filled by hand because send is tied to the fixture's handler, which belongs to another
    // bridge.
    Answer answer;
    quiet_handler(*webview, {"POST", "http://ipc.localhost/plugin:echo|body", good_headers(), {}},
                  casement::SchemeResponder([&](casement::SchemeOutcome outcome) {
                      auto& r = std::get<casement::SchemeResponse>(outcome);
                      answer.status = r.status;
                      answer.headers = std::move(r.headers);
                  }));
    // The page gets a normal error reply, with the header that lets it read the response, and
    // isn't left with a request that never ends.
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.headers.get("Bridge-Response"), "error");
    EXPECT_EQ(answer.headers.get("Access-Control-Allow-Origin"), "*");
}

}  // namespace
}  // namespace quorvanta::bridge
