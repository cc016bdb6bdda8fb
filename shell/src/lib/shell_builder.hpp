#pragma once
// Assembles quorvanta on the window shell: services, the command handler and
// the generated context in, a running application out.
#include "bridge/bridge.hpp"
#include "bridge/call_token.hpp"
#include "bridge/service.hpp"
#include "context/shell_context.hpp"

#include <casement/app.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::lib {

class ShellApp;

// Tests only: what a test that runs the program in its own process needs to
// see of it. The program leaves every hook empty.
struct TestHooks {
    // Main thread: each web view's setup, complete, right before its window
    // is created. May wrap the handlers in it or add schemes of the test's own.
    std::function<void(casement::WebViewSetup&)> window_setup;
    // Main thread: each web view once its window exists.
    std::function<void(const std::shared_ptr<casement::WebView>&)> window_created;
    // Any thread: each call that passed the token check and access control, before it runs.
    bridge::Bridge::CallObserver call_routed;
    // Receives the wrong-token line instead of standard error.
    bridge::Bridge::ErrorLine wrong_token_line;
};

class ShellBuilder {
public:
    // Draws this launch's call token.
    static ShellBuilder create();

    void register_service(std::unique_ptr<bridge::Service> service);
    // Replaces the default handler, which declines every command.
    void set_command_handler(bridge::CommandHandler handler);
    // Tests only: run the engine without a visible window.
    void set_headless(casement::TestKey key, bool headless) {
        test_key_ = key;
        headless_ = headless;
    }
    void set_test_hooks(casement::TestKey key, TestHooks hooks) {
        test_key_ = key;
        hooks_ = std::move(hooks);
    }

    // Errors carry a description for "error while running casement application: ...".
    std::expected<std::unique_ptr<ShellApp>, std::string> build(context::ShellContext context) &&;

private:
    explicit ShellBuilder(bridge::CallToken token) : token_(std::move(token)) {}

    bridge::CallToken token_;
    std::vector<std::unique_ptr<bridge::Service>> services_;
    bridge::CommandHandler handler_ = [](bridge::CommandCall&) { return false; };
    // A test's, handed over with its settings for the test-only entry points
    // they reach; the program's own builder has none.
    std::optional<casement::TestKey> test_key_;
    bool headless_ = false;
    TestHooks hooks_;
};

// Made only by ShellBuilder::build, which hands over a test's hooks only with its key.
class ShellApp {
public:
    // Runs the event loop; creates the configured windows when it is ready.
    // Returns the loop's exit status.
    int run();

    // Tests only: the launch's token and parked channel data.
    const bridge::Bridge& bridge(casement::TestKey) const { return *bridge_; }

private:
    friend class ShellBuilder;
    ShellApp(std::shared_ptr<const context::ShellContext> context, std::unique_ptr<casement::App> app,
             std::shared_ptr<bridge::Bridge> bridge, TestHooks hooks);

    std::expected<void, std::string> create_windows(casement::App& app);
    // The scripts, schemes and handlers of a web view of the window entry,
    // under the label given (the entry's own, or a popup's).
    casement::WebViewSetup web_view_setup(const window::MainWindowSpec& entry, const std::string& label,
                                          const std::string& start_url) const;

    // Shared with the services, which may keep it for as long as they live.
    std::shared_ptr<const context::ShellContext> context_;
    std::unique_ptr<casement::App> app_;
    std::shared_ptr<bridge::Bridge> bridge_;
    TestHooks hooks_;
    std::vector<std::shared_ptr<casement::WebView>> webviews_;
};

// Builds the application, or ends the process with start-up's report of why it
// cannot be built (status 101). run() and the start-up probe share it, so the
// probe's tests see the program's own text.
std::unique_ptr<ShellApp> build_or_exit(ShellBuilder&& builder, context::ShellContext context);

}  // namespace quorvanta::lib
