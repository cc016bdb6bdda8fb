#pragma once
// Windows icons (.ico): the directory, and the largest image in it decoded,
// whether it is stored as a PNG or as a bitmap with its transparency mask.
#include "imaging/image_bounds.hpp"

#include <casement/pixels.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace quorvanta::imaging {

struct IcoEntry {
    std::uint32_t width = 0;  // as its own header declares, not the directory's byte
    std::uint32_t height = 0;
    std::uint32_t bits = 0;   // per pixel; 32 for a PNG
    bool png = false;
    std::span<const std::uint8_t> data;
};

bool looks_like_ico(std::span<const std::uint8_t> bytes);

// Every entry, each inside the file and of a size that may be decoded.
std::expected<std::vector<IcoEntry>, std::string> read_ico_directory(std::span<const std::uint8_t> bytes,
                                                                 const DecodeLimits& limits = {});

// The largest image (then the deepest); its own failure names it.
std::expected<casement::Pixels, std::string> decode_ico(std::span<const std::uint8_t> bytes,
                                                  const DecodeLimits& limits = {});

}  // namespace quorvanta::imaging
