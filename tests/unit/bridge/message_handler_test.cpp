#include "bridge_fixture.hpp"

#include "bridge/message_handler.hpp"

#include <gtest/gtest.h>

namespace quorvanta::bridge {
namespace {

using nlohmann::json;
using testing::RecordingWebView;
using testing::test_token;

class MessageHandlerTest : public ::testing::Test {
protected:
    // Returns every script recorded so far, not just those of this message, so a test that
    // delivers twice on the fixture's web view would see both.
    std::vector<std::string> deliver(const std::string& body, std::string page_url = "http://shell.localhost/") {
        handler(*webview, casement::HostMessage{body, std::move(page_url), {"http://shell.localhost", "document-1"}});
        return webview->scripts();
    }
    // Uses 11 for success and 22 for failure, so the number in a script tells which callback was
    // chosen.
    static std::string message(std::string cmd, json payload, json options = json::object(),
                               std::string token = std::string(test_token)) {
        return json{{"cmd", cmd},          {"callback", 11}, {"error", 22},
                    {"payload", payload}, {"options", options}, {"callToken", token}}
            .dump();
    }

    std::shared_ptr<Bridge> bridge = testing::make_bridge();
    std::shared_ptr<RecordingWebView> webview = std::make_shared<RecordingWebView>();
    std::function<void(casement::WebView&, casement::HostMessage)> handler = make_message_handler(bridge);
};

TEST_F(MessageHandlerTest, GreetIsAnsweredByRunningTheSuccessCallback) {
    EXPECT_EQ(deliver(message("greet", {{"name", "abc"}})),
              std::vector<std::string>{
                  R"(window.__SHELL_INTERNALS__.runCallback(11, "Hello, abc! You've been greeted from C++!"))"});
}

TEST_F(MessageHandlerTest, FailureRunsTheErrorCallbackWithTheJsonValue) {
    EXPECT_EQ(deliver(message("nope", json::object())),
              std::vector<std::string>{R"(window.__SHELL_INTERNALS__.runCallback(22, "Command nope not found"))"});
}

TEST_F(MessageHandlerTest, BadMessagesOnlyWriteAConsoleError) {
    struct Case {
        std::string body;
        std::string console_prefix;
    };
    // The ids -1 and 4294967296 lie just outside the unsigned 32-bit range. Header values in the
    // options must be strings, so the number 1 is refused.
    const std::vector<Case> cases{
        {"{", "console.error(\"[json.exception.parse_error.101]"},
        {"{\"cmd\":\"\xff\"}", "console.error(\"[json.exception.parse_error.101]"},
        {std::string(100000, '[') + std::string(100000, ']'),
         "console.error(\"JSON nesting deeper than 512 levels is not accepted\")"},
        {R"({"callback":1,"error":2,"callToken":"x"})", "console.error(\"missing field `cmd`\")"},
        {R"({"cmd":"greet","callback":-1,"error":2,"callToken":"x"})", "console.error(\"invalid type for field `callback`"},
        {R"({"cmd":"greet","callback":4294967296,"error":2,"callToken":"x"})",
         "console.error(\"invalid type for field `callback`"},
        {R"({"cmd":"greet","callback":1,"error":2,"callToken":"x","options":{"headers":{"a":1}}})",
         "console.error(\"invalid type for header `a`"},
    };
    for (const auto& c : cases) {
        // A new web view for each body keeps the count at one script per message.
        auto fresh = std::make_shared<RecordingWebView>();
        handler(*fresh, casement::HostMessage{c.body, "http://shell.localhost/", {"http://shell.localhost", "document-1"}});
        const auto scripts = fresh->scripts();
        ASSERT_EQ(scripts.size(), 1u) << c.body.substr(0, 60);
        EXPECT_TRUE(scripts[0].starts_with(c.console_prefix)) << scripts[0];
    }
}

TEST_F(MessageHandlerTest, WrongTokenGetsNoScriptAtAll) {
    std::vector<std::string> lines;
    bridge->set_error_line(casement::make_test_key(), [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_TRUE(deliver(message("greet", {{"name", "abc"}}, json::object(), "guess\n")).empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"guess\\n\""), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(test_token), std::string::npos);
}

TEST_F(MessageHandlerTest, HeadersComeFromTheOptions) {
    auto pending = bridge->pending_data();
    // Parked as text that is already JSON, so it appears in the script as the array [1,2] and not
    // as a quoted string.
    const auto id = pending->park(std::string("[1,2]"));
    auto scripts = deliver(message("plugin:__BRIDGE_CHANNEL__|fetch", nullptr,
                                   {{"headers", {{"Bridge-Channel-Id", std::to_string(id)}}}}));
    // The fetch itself never goes through a channel, so the data comes back inline.
    EXPECT_EQ(scripts, std::vector<std::string>{"window.__SHELL_INTERNALS__.runCallback(11, [1,2])"});
}

struct ReplyCase {
    std::string name;
    CommandReply reply;
    // When false, the reply has to be written into the script whole, whatever its size.
    bool channel_allowed;
    std::string expected_prefix;
};

class FallbackReplyTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(FallbackReplyTable, WritesTheReplyScript) {
    const auto& c = GetParam();
    PendingData pending;
    // The second call runs only when the check fails, to show the start of the script; it may park
    // the data once more, in a table local to this test.
    EXPECT_TRUE(fallback_reply_script(11, 22, c.reply, c.channel_allowed, pending).starts_with(c.expected_prefix))
        << fallback_reply_script(11, 22, c.reply, c.channel_allowed, pending).substr(0, 120);
}

const std::string run11 = "window.__SHELL_INTERNALS__.runCallback(11, ";
// 9008 characters in all: 6 before the filler, 9000 of it, and 2 after.
const std::string big_object = "{\"a\":\"" + std::string(9000, 'x') + "\"}";

// Large objects and arrays are parked and fetched by a command when that is allowed; the 7
// characters of {"a":1} go inline. Bytes become an ArrayBuffer, or a plain number array when the
// channel is not allowed. The lone byte 0xff is not valid UTF-8, so serialising that error throws,
// and the exception's message is sent in its place.
INSTANTIATE_TEST_SUITE_P(
    Replies, FallbackReplyTable,
    ::testing::Values(
        ReplyCase{"string_is_inline", ReplyOk{"\"hi\""}, true, run11 + "\"hi\")"},
        ReplyCase{"small_object_through_reply_channel", ReplyOk{"{\"a\":1}"}, true, run11 + "{\"a\":1})"},
        ReplyCase{"large_object_is_fetched", ReplyOk{big_object}, true,
                  "window.__SHELL_INTERNALS__.callCommand(\"plugin:__BRIDGE_CHANNEL__|fetch\""},
        ReplyCase{"large_object_inline_when_ipc_blocked", ReplyOk{big_object}, false, run11 + big_object + ")"},
        ReplyCase{"large_number_array_is_fetched", ReplyOk{"[" + std::string(9000, '1') + "]"}, true,
                  "window.__SHELL_INTERNALS__.callCommand("},
        ReplyCase{"bytes_as_buffer", ReplyBytes{{1, 2}}, true, run11 + "new Uint8Array([1,2]).buffer)"},
        ReplyCase{"bytes_as_array_when_ipc_blocked", ReplyBytes{{1, 2}}, false, run11 + "[1,2])"},
        ReplyCase{"error_value", ReplyError{json{{"code", 3}}}, true,
                  "window.__SHELL_INTERNALS__.runCallback(22, {\"code\":3})"},
        ReplyCase{"unserialisable_error_becomes_its_message", ReplyError{json(std::string("\xff"))}, true,
                  "window.__SHELL_INTERNALS__.runCallback(22, \"[json.exception.type_error.316]"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvanta::bridge
