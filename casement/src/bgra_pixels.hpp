#pragma once
// Pixels as 32-bit desktop bitmaps take them: BGRA, rows top to bottom. An
// icon keeps straight alpha; a bitmap the desktop alpha-blends (a menu
// entry's image) wants its colours premultiplied by alpha.
#include <casement/pixels.hpp>

#include <cstdint>
#include <vector>

namespace casement {

// Images larger than this on a side are not shown: a menu or tray image is
// a small icon, and a page should not make the program hold a huge one.
inline constexpr std::uint32_t max_image_side = 1024;

// Both sides from 1 to max_image_side and exactly 4 bytes a pixel.
bool well_formed(const Pixels& pixels);

enum class Alpha { straight, premultiplied };

// Empty when the pixels are not well formed.
std::vector<std::uint8_t> bgra_of(const Pixels& pixels, Alpha alpha);

// The image with its longer side at most `side` pixels and its aspect kept
// (at least one pixel a side), each pixel the alpha-weighted average of the
// ones it covers, so transparent pixels lend no colour to their neighbours;
// a smaller image is returned as it is. Not well formed: an empty image.
Pixels fitted_within(const Pixels& pixels, std::uint32_t side);

}  // namespace casement
