#pragma once
// A page service: commands addressed as "plugin:<name>|<command>" plus the
// scripts it injects into pages.
#include "bridge/access_tables.hpp"
#include "bridge/command_call.hpp"

#include <casement/event_loop.hpp>
#include <casement/webview.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace casement {
class App;
}

namespace quorvanta::context {
struct ShellContext;
}

namespace quorvanta::bridge {

// The scope data that access control hands to the command that runs: the
// command scope of the admitting entries and the service's global scope.
struct CallScopes {
    std::vector<ScopeSet> command;  // in entry order
    ScopeSet global;
};

// What a service may use of the running shell. The context is shared, so a
// service may keep it; the loop and the pool belong to the window shell, which
// owns the services and so outlives them.
struct ServiceHost {
    std::shared_ptr<const context::ShellContext> context;
    casement::EventLoop& loop;
    casement::WorkerPool& workers;
    // The application, whose windows the window services read; null in tests without one.
    casement::App* app = nullptr;
};

class Service {
public:
    virtual ~Service() = default;
    virtual std::string_view name() const = 0;
    // Scripts injected into every page after the bridge's own, in order.
    virtual std::vector<casement::InitScript> init_scripts() const { return {}; }
    // Called once when the application is built.
    virtual void setup(const ServiceHost&) {}
    // Handles one admitted call of this service. Returns false, without
    // replying, when the service has no such command.
    virtual bool handle(std::string_view command, CommandCall& call, const CallScopes& scopes) = 0;
};

// The application's own command handler: true when it took (and answered) the call.
using CommandHandler = std::function<bool(CommandCall& call)>;

}  // namespace quorvanta::bridge
