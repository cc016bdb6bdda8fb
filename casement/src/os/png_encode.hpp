#pragma once
// Straight RGBA pixels as a PNG file in memory, for desktop protocols that
// carry images as files (DBusMenu's icon-data).
#include <casement/pixels.hpp>

#include <cstdint>
#include <vector>

namespace casement::os {

// Empty when the pixels do not make an image (no size, or fewer bytes than
// 4 × width × height).
std::vector<std::uint8_t> encode_png(const Pixels& pixels);

}  // namespace casement::os
