// Every command the program's tables admit reaches a service (what each
// answers is tested on the running program).
#include "context/generated_parts.hpp"
#include "context/shell_context.hpp"
#include "services/builtin_services.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace quorvanta;

namespace {

TEST(BuiltinServices, EveryAdmittedServiceExists) {
    auto ctx = std::make_shared<const context::ShellContext>();
    casement::EventLoop loop;
    casement::WorkerPool workers(1);
    std::map<std::string, std::shared_ptr<bridge::Service>, std::less<>> by_name;
    for (auto& service : services::builtin_services()) {
        service->setup(bridge::ServiceHost{ctx, loop, workers});
        by_name.emplace(service->name(), service);
    }

    for (const auto& [key, entries] : generated::access_tables().allowed) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        const std::string rest = key.substr(7);
        const std::string name = rest.substr(0, rest.find('|'));
        if (name == "opener") continue;  // registered by run(), tested with its own service
        auto found = by_name.find(name);
        ASSERT_NE(found, by_name.end()) << key << " would be answered \"plugin " << name << " not found\"";
    }
}

}  // namespace
