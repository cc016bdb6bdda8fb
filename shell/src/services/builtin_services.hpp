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
class MenuPlaces;
class PageResources;

// What the services share with each other and with the window shell, which
// emits its own events on the bus, empties a document's resources when it
// goes and tells the menus' places of documents gone and windows opened.
struct SharedServiceState {
    std::shared_ptr<EventBus> events;
    std::shared_ptr<PageResources> resources;
    std::shared_ptr<MenuPlaces> menus;
    static SharedServiceState make();
};

std::vector<std::shared_ptr<bridge::Service>> builtin_services(const SharedServiceState& shared);
std::vector<std::shared_ptr<bridge::Service>> builtin_services();

}  // namespace quorvanta::services
