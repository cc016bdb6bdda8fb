/*
 * Resizes straight-alpha RGBA images for tray use and reorders their bytes. Shrinking averages
 * blocks of source pixels, while enlarging repeats single ones; both compare aspect ratios by
 * cross-multiplying in 64 bits, without fractions. The fill and panel functions build on the
 * shrinking one. Unusable input comes back as an empty image or list.
 */
#include "tray_pixels.hpp"

#include <algorithm>
#include <array>

namespace casement::tray {

Pixels fit_into(const Pixels& image, std::uint32_t width, std::uint32_t height) {
    // A buffer shorter than its dimensions claim is refused along with zero sides; the unchecked
    // indexing in the loops below depends on that.
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0 ||
        image.rgba.size() < std::size_t(4) * image.width * image.height)
        return {};
    if (image.width <= width && image.height <= height) return image;
    // The larger ratio decides; the other side follows, at least one pixel.
    const bool by_width = std::uint64_t(image.width) * height >= std::uint64_t(image.height) * width;
    Pixels out;
    // 100 × 50 into 32 × 32 is decided by width, and the height becomes 50 * 32 / 100 = 16. For
    // 1000 × 1 the division gives 0, which is raised to 1.
    out.width = by_width ? width : std::max<std::uint32_t>(1, std::uint32_t(std::uint64_t(image.width) * height / image.height));
    out.height = by_width ? std::max<std::uint32_t>(1, std::uint32_t(std::uint64_t(image.height) * width / image.width)) : height;
    out.rgba.resize(std::size_t(4) * out.width * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        // Source rows [y0, y1) and columns [x0, x1) land in this pixel.
        const std::uint32_t y0 = std::uint32_t(std::uint64_t(y) * image.height / out.height);
        // Neighbouring ranges share their boundary, so each source row is counted once: 5 rows
        // into 2 give [0, 2) and [2, 5).
        const std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(std::uint64_t(y + 1) * image.height / out.height));
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint32_t x0 = std::uint32_t(std::uint64_t(x) * image.width / out.width);
            const std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(std::uint64_t(x + 1) * image.width / out.width));
            // Colours weighted by alpha: a transparent pixel's colour must not bleed in.
            std::array<std::uint64_t, 3> colour{};
            std::uint64_t alpha = 0;
            for (std::uint32_t sy = y0; sy < y1; ++sy)
                for (std::uint32_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p = &image.rgba[(std::size_t(sy) * image.width + sx) * 4];
                    for (int c = 0; c < 3; ++c) colour[c] += std::uint64_t(p[c]) * p[3];
                    alpha += p[3];
                }
            const std::uint64_t count = std::uint64_t(y1 - y0) * (x1 - x0);
            std::uint8_t* q = &out.rgba[(std::size_t(y) * out.width + x) * 4];
            // Adding half the divisor rounds to nearest. An opaque red pixel averaged with a clear
            // one stays full red, 255 * 255 / 255, at alpha (255 + 1) / 2 = 128. A wholly clear
            // block has no weight to divide by and becomes zero.
            for (int c = 0; c < 3; ++c) q[c] = alpha ? std::uint8_t((colour[c] + alpha / 2) / alpha) : 0;
            q[3] = std::uint8_t((alpha + count / 2) / count);
        }
    }
    return out;
}

Pixels scaled_to_fill(const Pixels& image, std::uint32_t width, std::uint32_t height) {
    Pixels fitted = fit_into(image, width, height);
    // An empty result means unusable input and a changed size means the image was shrunk; both are
    // final. Past this point the image is valid and fits the box.
    if (fitted.width == 0 || (fitted.width != image.width || fitted.height != image.height)) return fitted;
    const bool by_width = std::uint64_t(image.width) * height >= std::uint64_t(image.height) * width;
    Pixels out;
    // The same rule as for shrinking, now growing: 16 × 8 into 48 × 48 gives 48 × 24.
    out.width = by_width ? width : std::max<std::uint32_t>(1, std::uint32_t(std::uint64_t(image.width) * height / image.height));
    out.height = by_width ? std::max<std::uint32_t>(1, std::uint32_t(std::uint64_t(image.height) * width / image.width)) : height;
    if (out.width == image.width && out.height == image.height) return fitted;
    out.rgba.resize(std::size_t(4) * out.width * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        // Truncation makes the repeats: at twice the size, output rows 0 and 1 read source row 0,
        // and rows 2 and 3 read row 1. The result stays below image.height because y is below
        // out.height.
        const std::uint32_t sy = std::uint32_t(std::uint64_t(y) * image.height / out.height);
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint32_t sx = std::uint32_t(std::uint64_t(x) * image.width / out.width);
            std::copy_n(&image.rgba[(std::size_t(sy) * image.width + sx) * 4], 4, &out.rgba[(std::size_t(y) * out.width + x) * 4]);
        }
    }
    return out;
}

std::vector<Pixels> panel_sizes(const Pixels& image) {
    std::vector<Pixels> sizes;
    const std::uint32_t side = std::max(image.width, image.height);
    if (side == 0 || image.rgba.size() < std::size_t(4) * image.width * image.height) return sizes;
    if (side <= largest_sent) sizes.push_back(image);
    if (side <= 32) return sizes;  // panels show it as it is, or scale it themselves
    // Each copy from the one before: a huge image is read through once.
    const Pixels* from = &image;
    Pixels previous;
    for (std::uint32_t target : {128u, 64u, 32u, 22u}) {
        // A side of 300 yields 128, 64, 32 and 22; a side of 200 has already gone in whole and
        // adds only 32 and 22.
        if (side <= target || (target > 32 && side <= largest_sent)) continue;
        Pixels copy = fit_into(*from, target, target);
        sizes.push_back(copy);
        // The copy is finished before its source is overwritten here. Pointing into `sizes`
        // instead would dangle once the vector grows.
        previous = std::move(copy);
        from = &previous;
    }
    return sizes;
}

std::vector<std::uint8_t> argb32_network_order(const Pixels& image) {
    std::vector<std::uint8_t> out(std::size_t(4) * image.width * image.height);
    // The output is sized from the dimensions, so surplus input bytes are ignored, and a short
    // buffer gives an empty result rather than a partial one.
    if (image.rgba.size() < out.size()) return {};
    for (std::size_t i = 0; i < out.size(); i += 4) {
        out[i] = image.rgba[i + 3];
        out[i + 1] = image.rgba[i];
        out[i + 2] = image.rgba[i + 1];
        out[i + 3] = image.rgba[i + 2];
    }
    return out;
}

}  // namespace casement::tray
