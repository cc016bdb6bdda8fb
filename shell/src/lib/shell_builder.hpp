#pragma once
// Assembles quorvanta on the window shell: services, the command handler and
// the generated context in, a running application out.
#include "bridge/bridge.hpp"
#include "bridge/call_token.hpp"
#include "bridge/service.hpp"
#include "context/shell_context.hpp"

#include <casement/app.hpp>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::lib {

class ShellApp;

class ShellBuilder {
public:
    // Draws this launch's call token.
    static ShellBuilder create();

    void register_service(std::unique_ptr<bridge::Service> service);
    // Replaces the default handler, which declines every command.
    void set_command_handler(bridge::CommandHandler handler);
    // Tests only: run the engine without a visible window.
    void set_headless(bool headless) { headless_ = headless; }

    // Errors carry a description for "error while running casement application: ...".
    std::expected<std::unique_ptr<ShellApp>, std::string> build(context::ShellContext context) &&;

private:
    explicit ShellBuilder(bridge::CallToken token) : token_(std::move(token)) {}

    bridge::CallToken token_;
    std::vector<std::unique_ptr<bridge::Service>> services_;
    bridge::CommandHandler handler_ = [](bridge::CommandCall&) { return false; };
    bool headless_ = false;
};

class ShellApp {
public:
    ShellApp(std::shared_ptr<const context::ShellContext> context, std::unique_ptr<casement::App> app,
             std::shared_ptr<bridge::Bridge> bridge);

    // Runs the event loop; creates the configured windows when it is ready.
    // Returns the loop's exit status.
    int run();

private:
    std::expected<void, std::string> create_windows(casement::App& app);

    // Shared with the services, which may keep it for as long as they live.
    std::shared_ptr<const context::ShellContext> context_;
    std::unique_ptr<casement::App> app_;
    std::shared_ptr<bridge::Bridge> bridge_;
    std::vector<std::shared_ptr<casement::WebView>> webviews_;
};

// Builds the application, or ends the process with start-up's report of why it
// cannot be built (status 101). run() and the start-up probe share it, so the
// probe's tests see the program's own text.
std::unique_ptr<ShellApp> build_or_exit(ShellBuilder&& builder, context::ShellContext context);

}  // namespace quorvanta::lib
