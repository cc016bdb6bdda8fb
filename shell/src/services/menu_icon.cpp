/*
 * Reads a menu icon through image_argument, passes its refusals on unchanged, and adds a limit on
 * the image's sides.
 */
#include "services/menu_icon.hpp"

#include "services/image_argument.hpp"

#include <fmt/format.h>

namespace quorvanta::services {

std::expected<casement::SharedPixels, std::string> menu_icon(const bridge::CommandCall& call, PageResources& resources,
                                                             const bridge::Json& value, std::string_view command) {
    auto pixels = image_argument(call, resources, value, command, "icon");
    if (!pixels) return pixels;
    // The limit is inclusive and holds for each side: 256 × 256 passes, 257 × 1 does not. The size
    // is known only once image_argument has produced the pixels.
    if ((*pixels)->width > max_menu_icon_side || (*pixels)->height > max_menu_icon_side)
        return std::unexpected(fmt::format("a menu icon is at most {0} × {0} pixels; this one is {1} × {2}",
                                           max_menu_icon_side, (*pixels)->width, (*pixels)->height));
    return pixels;
}

}  // namespace quorvanta::services
