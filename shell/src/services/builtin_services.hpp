#pragma once
// The window shell's built-in page services, in the order they are set up.
#include "bridge/service.hpp"

#include <memory>
#include <string>
#include <vector>

namespace quorvanta::services {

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
