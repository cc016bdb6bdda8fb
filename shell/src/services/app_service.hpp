#pragma once
// The window shell's "app" page service: what the program knows about itself.
#include "bridge/service.hpp"

namespace quorvanta::services {

class AppService final : public bridge::Service {
public:
    std::string_view name() const override { return "app"; }
    void setup(const bridge::ServiceHost& host) override { context_ = host.context; }
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    std::shared_ptr<const context::ShellContext> context_;
};

}  // namespace quorvanta::services
