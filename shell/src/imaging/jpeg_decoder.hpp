#pragma once
// JPEG (baseline, progressive, arithmetic; gray, YCbCr, RGB, CMYK and YCCK)
// to straight RGBA8 with libjpeg-turbo.
#include "imaging/image_bounds.hpp"

#include <casement/pixels.hpp>

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quorvanta::imaging {

bool looks_like_jpeg(std::span<const std::uint8_t> bytes);

std::expected<casement::Pixels, std::string> decode_jpeg(std::span<const std::uint8_t> bytes,
                                                  const DecodeLimits& limits = {});

}  // namespace quorvanta::imaging
