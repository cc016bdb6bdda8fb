/*
 * Builds the list of page services and the state they have in common. The event bus, page
 * resources and menu places are shared objects, so services made from the same state work on the
 * same listeners, resources and menus. The list's order is also the set-up order, so the position
 * of a new entry matters.
 */
#include "services/builtin_services.hpp"

#include "services/app_service.hpp"
#include "services/event_service.hpp"
#include "services/image_service.hpp"
#include "services/menu_places.hpp"
#include "services/menu_service.hpp"
#include "services/page_resources.hpp"
#include "services/path_service.hpp"
#include "services/resources_service.hpp"
#include "services/tray_service.hpp"
#include "services/window_service.hpp"

namespace quorvanta::services {

SharedServiceState SharedServiceState::make() {
    return {std::make_shared<EventBus>(), std::make_shared<PageResources>(), std::make_shared<MenuPlaces>()};
}

// The state made here is held by the services alone; a caller that has to emit events or empty
// resources itself needs the other overload.
std::vector<std::shared_ptr<bridge::Service>> builtin_services() { return builtin_services(SharedServiceState::make()); }

std::vector<std::shared_ptr<bridge::Service>> builtin_services(const SharedServiceState& shared) {
    std::vector<std::shared_ptr<bridge::Service>> services;
    services.push_back(std::make_shared<AppService>(shared.events));
    services.push_back(std::make_shared<EventService>(shared.events));
    services.push_back(std::make_shared<WindowService>());
    services.push_back(std::make_shared<WebviewService>());
    services.push_back(std::make_shared<ResourcesService>(shared.resources));
    services.push_back(std::make_shared<ImageService>(shared.resources));
    services.push_back(std::make_shared<MenuService>(shared.resources, shared.menus, shared.events));
    services.push_back(std::make_shared<PathService>());
    services.push_back(std::make_shared<TrayService>(shared.resources, shared.menus));
    return services;
}

}  // namespace quorvanta::services
