#pragma once
// PNG of any colour type and depth to straight RGBA8 (libpng): palettes and
// transparency expanded, 16-bit channels cut to their high byte, interlaced
// images put together.
#include "imaging/image_bounds.hpp"

#include <casement/pixels.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace quorvanta::imaging {

struct DeclaredSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

bool looks_like_png(std::span<const std::uint8_t> bytes);

// The size the header declares, without decoding (an ICO's PNG entries).
std::expected<DeclaredSize, std::string> png_declared_size(std::span<const std::uint8_t> bytes);

std::expected<casement::Pixels, std::string> decode_png(std::span<const std::uint8_t> bytes,
                                                  const DecodeLimits& limits = {});

}  // namespace quorvanta::imaging
