#include "services/menu_icon.hpp"

namespace quorvanta::services {

std::expected<casement::SharedPixels, std::string> menu_icon(const bridge::CommandCall&, PageResources&,
                                                             const bridge::Json&) {
    // Images are read by the image service, which this build does not have yet.
    return std::unexpected(std::string("menu icons need images, which this build cannot read yet"));
}

}  // namespace quorvanta::services
