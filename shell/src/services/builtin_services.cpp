#include "services/builtin_services.hpp"

#include "services/app_service.hpp"
#include "services/event_service.hpp"
#include "services/path_service.hpp"
#include "services/window_service.hpp"

namespace quorvanta::services {

std::vector<std::shared_ptr<bridge::Service>> builtin_services() { return builtin_services(std::make_shared<EventBus>()); }

std::vector<std::shared_ptr<bridge::Service>> builtin_services(std::shared_ptr<EventBus> bus) {
    std::vector<std::shared_ptr<bridge::Service>> services;
    services.push_back(std::make_shared<AppService>(bus));
    services.push_back(std::make_shared<EventService>(std::move(bus)));
    services.push_back(std::make_shared<WindowService>());
    services.push_back(std::make_shared<WebviewService>());
    services.push_back(std::make_shared<PathService>());
    for (const char* name : {"image", "menu", "resources", "tray"})
        services.push_back(std::make_shared<UnimplementedService>(name));
    return services;
}

}  // namespace quorvanta::services
