// The "app" service answers from the program's own record.
#include "services/app_service.hpp"
#include "services/event_bus.hpp"

#include "context/shell_context.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace quorvanta;

namespace {

// Runs the app service's command handler once for each table row against a hand-filled shell
// context and compares the JSON text it answers with. Each run builds its own context, loop,
// worker pool and service, so rows share no state. The reply arrives through a responder callback
// and is read right after handle returns, so a listed command has to answer before that. A row
// with a null reply expects the reverse: handle returns false and the responder stays unused.
struct Row {
    const char* command;
    const char* reply_json;  // nullptr: not a command of this service
};

class AppServiceCommands : public ::testing::TestWithParam<Row> {};

TEST_P(AppServiceCommands, Reply) {
    auto shared = std::make_shared<context::ShellContext>();
    auto& ctx = *shared;
    ctx.product.name = "quorvanta";
    ctx.product.version = *context::SemVer::parse("0.1.0-rc.1+b7");
    ctx.config.identifier = "com.kemra.quorvanta";
    casement::EventLoop loop;
    casement::WorkerPool workers(1);
    services::AppService service(std::make_shared<services::EventBus>());
    service.setup(bridge::ServiceHost{shared, loop, workers});

    std::optional<bridge::CommandReply> reply;
    bridge::CommandCall call;
    call.respond = bridge::Responder([&](bridge::CommandReply r) { reply = std::move(r); });
    const Row& row = GetParam();
    bool handled = service.handle(row.command, call, {});
    if (!row.reply_json) {
        EXPECT_FALSE(handled);
        EXPECT_FALSE(reply);
        return;
    }
    ASSERT_TRUE(handled);
    ASSERT_TRUE(reply);
    auto* ok = std::get_if<bridge::ReplyOk>(&*reply);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->json, row.reply_json);
}

// The text "null" and nullptr differ: bundle_type must be handled and answer JSON null, while
// app_hide must not be handled.
INSTANTIATE_TEST_SUITE_P(Commands, AppServiceCommands,
                         ::testing::Values(Row{"name", "\"quorvanta\""}, Row{"version", "\"0.1.0-rc.1+b7\""},
                                           Row{"identifier", "\"com.kemra.quorvanta\""},
                                           Row{"shell_version", "\"" QUORVANTA_SHELL_VERSION "\""},
                                           Row{"supports_multiple_windows", "true"}, Row{"bundle_type", "null"},
                                           Row{"app_hide", nullptr},
                                           Row{"Name", nullptr}, Row{"", nullptr}),
                         [](const auto& info) {
                             // GoogleTest rejects empty test names, so the empty command gets a
                             // name of its own.
                             return *info.param.command ? std::string(info.param.command) : "empty_name";
                         });

}  // namespace
