// The harness itself, and an example of an engine test.
#include "engine_harness.hpp"

#include <gtest/gtest.h>

namespace casement::testing {
namespace {

// The page writes its result into document.title, so the test can tell that real clicks and typing
// reached the handler.
TEST(EngineHarness, EvaluatesAwaitsAndDrivesInput) {
    HttpServer server;
    server.serve_html("/", R"(<!doctype html><title>example</title>
        <input id="who"><button id="go" onclick="document.title = 'clicked ' + who.value">go</button>)");
    auto window = Engine::shared().open(setup_for(server.url("/")));
    ASSERT_TRUE(window) << window.error().message;
    ASSERT_TRUE((*window)->wait_for_load());

    // The promise is awaited, so its settled value 42 comes back.
    EXPECT_EQ((*window)->eval("Promise.resolve(6 * 7)").value(), 42);
    // A result of undefined arrives as JSON null, which equals nullptr.
    EXPECT_EQ((*window)->eval("undefined").value(), nullptr);
    auto thrown = (*window)->eval("(() => { throw new Error('boom'); })()");
    ASSERT_FALSE(thrown);
    EXPECT_NE(thrown.error().message.find("boom"), std::string::npos);

    ASSERT_TRUE((*window)->click("#who"));
    // No selector is given, so the click on #who must come first to give the field focus.
    ASSERT_TRUE((*window)->type_text("Ada"));
    ASSERT_TRUE((*window)->click("#go"));
    EXPECT_TRUE((*window)->wait_until("document.title === 'clicked Ada'", 3s)) << (*window)->eval("[document.title, document.activeElement.id, name.value, innerWidth, innerHeight, JSON.stringify(document.querySelector('#go').getBoundingClientRect())]")->dump();
    EXPECT_TRUE((*window)->close());
}

}  // namespace
}  // namespace casement::testing
