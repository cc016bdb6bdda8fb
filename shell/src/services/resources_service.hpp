#pragma once
// The window shell's "resources" page service: a page lets go of a native
// object it made before its document goes.
#include "bridge/service.hpp"
#include "services/page_resources.hpp"

#include <memory>

namespace quorvanta::services {

class ResourcesService final : public bridge::Service {
public:
    explicit ResourcesService(std::shared_ptr<PageResources> resources) : resources_(std::move(resources)) {}
    std::string_view name() const override { return "resources"; }
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    std::shared_ptr<PageResources> resources_;
};

}  // namespace quorvanta::services
