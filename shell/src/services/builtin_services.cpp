/*
 * Builds a fresh service list on each call, AppService first and then one UnimplementedService per
 * remaining name, whose handle returns false for every command.
 */
#include "services/builtin_services.hpp"

#include "services/app_service.hpp"

namespace quorvanta::services {

std::vector<std::shared_ptr<bridge::Service>> builtin_services() {
    std::vector<std::shared_ptr<bridge::Service>> services;
    services.push_back(std::make_shared<AppService>());
    for (const char* name : {"event", "image", "menu", "path", "resources", "tray", "webview", "window"})
        services.push_back(std::make_shared<UnimplementedService>(name));
    return services;
}

}  // namespace quorvanta::services
