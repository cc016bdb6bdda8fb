#pragma once
// The window shell's built-in page services, in the order they are set up.
#include "bridge/service.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quorvanta::services {

// A built-in service this engine does not implement yet: it exists, so an
// admitted call is answered "Command {} not found" rather than "plugin {} not found".
class UnimplementedService final : public bridge::Service {
public:
    explicit UnimplementedService(std::string name) : name_(std::move(name)) {}
    std::string_view name() const override { return name_; }
    bool handle(std::string_view, bridge::CommandCall&, const bridge::CallScopes&) override { return false; }

private:
    std::string name_;
};

class EventBus;

// The event service delivers over `bus`, which the window shell also emits its own events on.
std::vector<std::shared_ptr<bridge::Service>> builtin_services(std::shared_ptr<EventBus> bus);
std::vector<std::shared_ptr<bridge::Service>> builtin_services();

}  // namespace quorvanta::services
