#pragma once
// The window shell's "path" page service: the desktop's and the program's
// folders, and the platform's path rules (casement's lexical ones: no call
// touches a file).
#include "bridge/service.hpp"
#include "services/directories.hpp"

namespace quorvanta::services {

// What a page may send: one path text, and the parts of one path.
inline constexpr std::size_t path_text_bound = 32 * 1024;
inline constexpr std::size_t path_parts_bound = 256;

class PathService final : public bridge::Service {
public:
    std::string_view name() const override { return "path"; }
    // The platform's separator and delimiter, for the page section.
    std::vector<casement::InitScript> init_scripts() const override;
    void setup(const bridge::ServiceHost& host) override;
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    void resolve_directory_call(bridge::CommandCall& call);

    ProgramFolders program_;
    casement::WorkerPool* workers_ = nullptr;
};

}  // namespace quorvanta::services
