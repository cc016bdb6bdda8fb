#pragma once
// The window shell's "image" page service: images a page makes (from raw
// RGBA, encoded bytes or a file) and reads back, held as the calling
// document's resources. Decoding and file reads run on the worker pool, a few
// at a time; the reply and the resource table stay on the main thread.
#include "bridge/service.hpp"
#include "services/page_resources.hpp"

#include <cstddef>
#include <memory>

namespace quorvanta::services {

class ImageService final : public bridge::Service {
public:
    // Decodes at once (each may become 256 MiB of pixels), and calls waiting for one.
    static constexpr std::size_t max_decoding = 2;
    static constexpr std::size_t max_waiting = 64;

    explicit ImageService(std::shared_ptr<PageResources> resources);
    ~ImageService() override;
    std::string_view name() const override { return "image"; }
    void setup(const bridge::ServiceHost& host) override;
    bool handle(std::string_view command, bridge::CommandCall& call, const bridge::CallScopes& scopes) override;

private:
    struct Queue;
    void make(bridge::CommandCall& call);
    void from_bytes(bridge::CommandCall& call);
    void from_path(bridge::CommandCall& call);
    void read(std::string_view command, bridge::CommandCall& call);

    std::shared_ptr<PageResources> resources_;
    std::shared_ptr<Queue> queue_;
};

}  // namespace quorvanta::services
