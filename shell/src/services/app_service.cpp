#include "services/app_service.hpp"

#include "context/shell_context.hpp"

namespace quorvanta::services {

bool AppService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    using bridge::Json;
    if (!context_) return false;  // not set up: answer as if the command did not exist
    if (command == "name") {
        call.respond.resolve(Json(context_->product.name));
    } else if (command == "version") {
        call.respond.resolve(Json(context_->product.version.to_string()));
    } else if (command == "identifier") {
        call.respond.resolve(Json(context_->config.identifier));
    } else if (command == "shell_version") {
        call.respond.resolve(Json(QUORVANTA_SHELL_VERSION));
    } else if (command == "supports_multiple_windows") {
        call.respond.resolve(Json(true));  // casement opens any number of windows
    } else if (command == "bundle_type") {
        call.respond.resolve(Json(nullptr));  // the program does not know which package installed it
    } else {
        return false;
    }
    return true;
}

}  // namespace quorvanta::services
