#pragma once
// Encoded image bytes to straight RGBA8: PNG, JPEG or ICO, told apart by their
// first bytes. Anything else fails with "unsupported image format".
#include "imaging/image_bounds.hpp"

#include <casement/pixels.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quorvanta::imaging {

inline constexpr std::string_view unsupported_format = "unsupported image format";

std::expected<casement::Pixels, std::string> decode_image(std::span<const std::uint8_t> bytes,
                                                  const DecodeLimits& limits = {});

}  // namespace quorvanta::imaging
