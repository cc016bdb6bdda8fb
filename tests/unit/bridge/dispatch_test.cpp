// Dispatch decides on the token and the caller before a call's body is built:
// a refused call must cost no more than its bytes.
#include "bridge_fixture.hpp"

#include <gtest/gtest.h>

namespace quorvanta::bridge {
namespace {

using testing::test_token;

// Pairs a token and a caller URL with what dispatch should do: whether it builds the body, and
// what it replies.
struct DeferredCase {
    std::string name;
    std::string token;
    std::string caller;
    bool built;
    std::string reply;  // JSON of the reply, or "dropped"
};

class DeferredBody : public ::testing::TestWithParam<DeferredCase> {};

TEST_P(DeferredBody, IsBuiltOnlyForAdmittedCalls) {
    const auto& c = GetParam();
    auto bridge = testing::make_bridge();
    // Swallows the line reported for a wrong token.
    bridge->set_error_line(casement::make_test_key(), [](std::string_view) {});
    bool built = false;
    // Keeps this value unless the responder receives an ok or an error, so "dropped" covers both
    // no call and any other kind of reply.
    std::string reply = "dropped";
    CommandCall call;
    call.command = "plugin:echo|body";
    call.call_token = c.token;
    call.url = *support::Url::parse(c.caller);
    call.window_label = call.webview_label = "main";
    // Captures locals by reference, and the results are read as soon as dispatch returns, so the
    // whole call has to finish inside it.
    call.deferred_body = [&]() -> std::expected<Json, std::string> {
        built = true;
        return Json{{"built", true}};
    };
    call.respond = Responder([&](CommandReply r) {
        if (auto* ok = std::get_if<ReplyOk>(&r)) reply = ok->json;
        else if (auto* error = std::get_if<ReplyError>(&r)) reply = error->value.dump();
    });
    bridge->dispatch(std::move(call));
    EXPECT_EQ(built, c.built);
    EXPECT_EQ(reply, c.reply);
}

// Each refused case breaks one thing only. A wrong token from the local page gets no reply at all,
// while the right token from a remote origin gets an error it can read.
INSTANTIATE_TEST_SUITE_P(
    Calls, DeferredBody,
    ::testing::Values(
        DeferredCase{"Admitted", std::string(test_token), "http://shell.localhost/", true, R"({"built":true})"},
        DeferredCase{"WrongToken", "0123456789abcdefghiX", "http://shell.localhost/", false, "dropped"},
        DeferredCase{"RemoteCaller", std::string(test_token), "https://app.example/", false,
                     R"("Command plugin:echo|body not allowed by ACL")"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvanta::bridge
