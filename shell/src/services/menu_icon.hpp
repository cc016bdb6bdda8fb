#pragma once
// A menu item's icon from what a page gives for it, read as image_argument
// reads it (an Image's id, encoded bytes, {rgba, width, height} or a path).
// Menus show icons small, so a larger one is refused rather than held.
#include "bridge/command_call.hpp"
#include "services/page_resources.hpp"

#include <casement/pixels.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvanta::services {

inline constexpr std::uint32_t max_menu_icon_side = 256;

std::expected<casement::SharedPixels, std::string> menu_icon(const bridge::CommandCall& call, PageResources& resources,
                                                             const bridge::Json& value, std::string_view command);

}  // namespace quorvanta::services
