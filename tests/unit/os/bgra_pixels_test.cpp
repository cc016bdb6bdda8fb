// Pixels as 32-bit desktop bitmaps take them: BGRA with straight or
// premultiplied alpha, and an image fitted to the small size menus and the
// notification area draw it at.
#include "bgra_pixels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace casement {
namespace {

Pixels filled(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
    Pixels pixels{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i) pixels.rgba.insert(pixels.rgba.end(), rgba.begin(), rgba.end());
    return pixels;
}

TEST(BgraPixels, ChannelsSwappedAndColoursPremultipliedWhereAsked) {
    const Pixels pixels{4, 1, {255, 128, 0, 255, /**/ 255, 128, 0, 128, /**/ 10, 20, 30, 0, /**/ 200, 100, 50, 1}};
    EXPECT_EQ(bgra_of(pixels, Alpha::straight),
              (std::vector<std::uint8_t>{0, 128, 255, 255, 0, 128, 255, 128, 30, 20, 10, 0, 50, 100, 200, 1}));
    // c × a / 255, rounded; a clear pixel has no colour left.
    EXPECT_EQ(bgra_of(pixels, Alpha::premultiplied),
              (std::vector<std::uint8_t>{0, 128, 255, 255, 0, 64, 128, 128, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(BgraPixels, MalformedPixelsGiveNothing) {
    const struct {
        const char* why;
        Pixels pixels;
    } cases[] = {
        {"no width", {0, 1, {}}},
        {"no height", {1, 0, {}}},
        {"a byte short", {2, 1, std::vector<std::uint8_t>(7)}},
        {"a byte over", {2, 1, std::vector<std::uint8_t>(9)}},
        {"past the largest side", filled(max_image_side + 1, 1, {0, 0, 0, 255})},
        {"a huge side, whatever the bytes", {0x80000000u, 2, std::vector<std::uint8_t>(16)}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(well_formed(c.pixels)) << c.why;
        EXPECT_TRUE(bgra_of(c.pixels, Alpha::straight).empty()) << c.why;
        EXPECT_EQ(fitted_within(c.pixels, 16), Pixels{}) << c.why;
    }
    EXPECT_TRUE(well_formed(filled(max_image_side, max_image_side, {0, 0, 0, 0})));
}

TEST(FittedWithin, TheLongerSideFitsAndTheAspectIsKept) {
    const struct {
        std::uint32_t width, height, side, fitted_width, fitted_height;
    } cases[] = {
        {64, 64, 16, 16, 16},  {64, 32, 16, 16, 8}, {32, 64, 16, 8, 16}, {100, 1, 16, 16, 1},
        {1, 100, 16, 1, 16},   {48, 20, 24, 24, 10}, {16, 16, 16, 16, 16}, {12, 10, 16, 12, 10},
    };
    for (const auto& c : cases) {
        const auto fitted = fitted_within(filled(c.width, c.height, {1, 2, 3, 255}), c.side);
        EXPECT_EQ(fitted.width, c.fitted_width) << c.width << " x " << c.height;
        EXPECT_EQ(fitted.height, c.fitted_height) << c.width << " x " << c.height;
        EXPECT_EQ(fitted.rgba, filled(c.fitted_width, c.fitted_height, {1, 2, 3, 255}).rgba)
            << "a plain image stays plain";
    }
}

TEST(FittedWithin, EachPixelAveragesWhatItCoversWeightedByAlpha) {
    // 2 × 2 into 1 × 1: red opaque, clear green, half-clear blue, opaque white.
    const Pixels pixels{2, 2, {255, 0, 0, 255, /**/ 0, 255, 0, 0, /**/ 0, 0, 255, 128, /**/ 255, 255, 255, 255}};
    const auto fitted = fitted_within(pixels, 1);
    ASSERT_EQ(fitted.width, 1u);
    ASSERT_EQ(fitted.height, 1u);
    // Alpha: (255 + 0 + 128 + 255) / 4. Colour: the alpha-weighted mean, so the
    // clear green lends none: red (255·255 + 255·255) / 638, blue (255·128 + 255·255) / 638.
    EXPECT_EQ(fitted.rgba, (std::vector<std::uint8_t>{204, 102, 153, 160}));
    // A wholly clear area stays clear and colourless.
    EXPECT_EQ(fitted_within(filled(4, 4, {9, 9, 9, 0}), 2).rgba, std::vector<std::uint8_t>(16, 0));
}

}  // namespace
}  // namespace casement
