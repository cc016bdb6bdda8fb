#pragma once
// The window shell's "app" page service: what the program knows about itself.
#include "bridge/service.hpp"

#include <memory>

namespace quorvanta::services {

class EventBus;

class AppService final : public bridge::Service {
public:
    // Application listeners (register_listener) hear the events on `bus`.
    explicit AppService(std::shared_ptr<EventBus> bus) : bus_(std::move(bus)) {}
    std::string_view name() const override { return "app"; }
    void setup(const bridge::ServiceHost& host) override { context_ = host.context; }
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    std::shared_ptr<const context::ShellContext> context_;
    std::shared_ptr<EventBus> bus_;
};

}  // namespace quorvanta::services
