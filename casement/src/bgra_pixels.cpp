/*
 * Turns RGBA images into BGRA bytes and shrinks them to fit a square. Both operations first put
 * the image through well_formed and return an empty result if it fails, so their loops can index
 * pixels without further checks. Shrinking averages the source pixels under each destination
 * pixel, with alpha as the weight of the colours.
 */
#include "bgra_pixels.hpp"

#include <algorithm>
#include <utility>

namespace casement {

namespace {

std::uint8_t premultiply(std::uint8_t colour, std::uint8_t alpha) {
    // Adding 127 rounds to the nearest value: 200 at alpha 127 gives 25527 / 255 = 100, where
    // plain division gives 99.
    return static_cast<std::uint8_t>((unsigned{colour} * alpha + 127) / 255);
}

// The source span [first, last) that destination pixel `at` of `to` covers.
std::pair<std::uint32_t, std::uint32_t> span(std::uint32_t at, std::uint32_t to, std::uint32_t from) {
    // Neighbouring spans meet without gap or overlap: 5 source pixels over 2 give [0, 2) and [2,
    // 5). The products are 64-bit so they cannot overflow.
    const auto first = static_cast<std::uint32_t>(std::uint64_t{at} * from / to);
    const auto last = static_cast<std::uint32_t>((std::uint64_t{at} + 1) * from / to);
    // At least one pixel, so the average never divides by a count of zero.
    return {first, std::max(last, first + 1)};
}

}  // namespace

bool well_formed(const Pixels& pixels) {
    return pixels.width >= 1 && pixels.height >= 1 && pixels.width <= max_image_side &&
           pixels.height <= max_image_side && pixels.rgba.size() == std::size_t{pixels.width} * pixels.height * 4;
}

std::vector<std::uint8_t> bgra_of(const Pixels& pixels, Alpha alpha) {
    if (!well_formed(pixels)) return {};
    std::vector<std::uint8_t> bgra(pixels.rgba.size());
    const bool multiply = alpha == Alpha::premultiplied;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        const std::uint8_t a = pixels.rgba[i + 3];
        bgra[i] = multiply ? premultiply(pixels.rgba[i + 2], a) : pixels.rgba[i + 2];
        bgra[i + 1] = multiply ? premultiply(pixels.rgba[i + 1], a) : pixels.rgba[i + 1];
        bgra[i + 2] = multiply ? premultiply(pixels.rgba[i], a) : pixels.rgba[i];
        bgra[i + 3] = a;
    }
    return bgra;
}

Pixels fitted_within(const Pixels& pixels, std::uint32_t side) {
    if (!well_formed(pixels) || side == 0) return {};
    // Small images are never enlarged.
    if (pixels.width <= side && pixels.height <= side) return pixels;
    const bool wide = pixels.width >= pixels.height;
    const auto shorter = [&](std::uint32_t longer, std::uint32_t other) {
        // Rounded, but at least 1: 300 x 100 within 64 gets height 6550 / 300 = 21, while 1000 x 1
        // within 16 would come to 0.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>((std::uint64_t{other} * side + longer / 2) / longer));
    };
    Pixels fitted;
    fitted.width = wide ? side : shorter(pixels.height, pixels.width);
    fitted.height = wide ? shorter(pixels.width, pixels.height) : side;
    fitted.rgba.resize(std::size_t{fitted.width} * fitted.height * 4);
    for (std::uint32_t y = 0; y < fitted.height; ++y) {
        const auto [top, bottom] = span(y, fitted.height, pixels.height);
        for (std::uint32_t x = 0; x < fitted.width; ++x) {
            const auto [left, right] = span(x, fitted.width, pixels.width);
            std::uint64_t weighted[3] = {0, 0, 0}, alpha = 0;
            for (std::uint32_t sy = top; sy < bottom; ++sy)
                for (std::uint32_t sx = left; sx < right; ++sx) {
                    const std::uint8_t* p = &pixels.rgba[(std::size_t{sy} * pixels.width + sx) * 4];
                    // Weighting keeps the hidden colour of transparent pixels out: opaque red
                    // beside transparent green averages to pure red at alpha 128.
                    for (int c = 0; c < 3; ++c) weighted[c] += std::uint64_t{p[c]} * p[3];
                    alpha += p[3];
                }
            const std::uint64_t count = std::uint64_t{bottom - top} * (right - left);
            std::uint8_t* out = &fitted.rgba[(std::size_t{y} * fitted.width + x) * 4];
            // A wholly transparent area has no weight to divide by and becomes zero throughout.
            for (int c = 0; c < 3; ++c)
                out[c] = alpha ? static_cast<std::uint8_t>((weighted[c] + alpha / 2) / alpha) : 0;
            out[3] = static_cast<std::uint8_t>((alpha + count / 2) / count);
        }
    }
    return fitted;
}

}  // namespace casement
