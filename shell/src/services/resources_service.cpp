#include "services/resources_service.hpp"

#include "bridge/args.hpp"

namespace quorvanta::services {

bool ResourcesService::handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes&) {
    if (command != "close") return false;
    auto rid = bridge::args::required_u32(call, command, "rid");
    if (!rid) {
        call.respond.reject(rid.error());
        return true;
    }
    if (auto closed = resources_->close(call, *rid); !closed)
        call.respond.reject(closed.error());
    else
        call.respond.resolve(nullptr);
    return true;
}

}  // namespace quorvanta::services
