// The arithmetic of tray icons without a desktop: what a panel is offered
// for an image, and how an image is fitted into the space a tray gives.
#include "tray_pixels.hpp"

#include "support/test_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace casement::tray {
namespace {

// Repeats the RGBA quadruple width * height times, so a zero side gives an image without bytes.
Pixels filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) {
    Pixels p{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i) p.rgba.insert(p.rgba.end(), rgba.begin(), rgba.end());
    return p;
}

struct SizesCase {
    std::uint32_t width, height;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> offered;  // largest first
};

class PanelSizes : public ::testing::TestWithParam<SizesCase> {};

TEST_P(PanelSizes, OffersTheImageUpToItsLimitAndSmallCopies) {
    const auto& c = GetParam();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (const auto& size : panel_sizes(filled(c.width, c.height, {10, 20, 30, 255}))) {
        // Four bytes per pixel must hold for the scaled copies too, not only for the original.
        EXPECT_EQ(size.rgba.size(), std::size_t(4) * size.width * size.height);
        got.emplace_back(size.width, size.height);
    }
    EXPECT_EQ(got, c.offered);
}

// Copies keep the proportions of the image: 256x128 also comes as 32x16 and 22x11. 512x512 is over
// the limit, so its own size is missing and the list starts at 128. For 1000x10 a width of 22
// gives a height of 0.22, which is raised to 1, so no side vanishes.
INSTANTIATE_TEST_SUITE_P(
    Tray, PanelSizes,
    ::testing::Values(SizesCase{16, 16, {{16, 16}}}, SizesCase{32, 32, {{32, 32}}},
                      SizesCase{48, 48, {{48, 48}, {32, 32}, {22, 22}}},
                      SizesCase{256, 128, {{256, 128}, {32, 16}, {22, 11}}},
                      SizesCase{512, 512, {{128, 128}, {64, 64}, {32, 32}, {22, 22}}},
                      SizesCase{1000, 10, {{128, 1}, {64, 1}, {32, 1}, {22, 1}}}, SizesCase{0, 0, {}}),
    [](const auto& info) {
        return quorvanta::testing::test_name(std::to_string(info.param.width) + "x" + std::to_string(info.param.height));
    });

TEST(TrayPixels, AFittedPixelTakesNoColourFromTransparentOnes) {
    // Opaque red beside fully transparent green: half as opaque, still red.
    Pixels image{2, 1, {255, 0, 0, 255, 0, 255, 0, 0}};
    // Colours are weighted by alpha: red is (255*255 + 0*0) / 255 = 255 and green is 0. Alpha is
    // the plain mean, 127.5, rounded up to 128.
    EXPECT_EQ(fit_into(image, 1, 1), (Pixels{1, 1, {255, 0, 0, 128}}));
}

TEST(TrayPixels, AnImageThatFitsStaysAsItIs) {
    Pixels image{2, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    EXPECT_EQ(fit_into(image, 22, 22), image);
    // A 2x2 image needs 16 bytes; with only 3 the result is an empty image.
    EXPECT_EQ(fit_into(Pixels{2, 2, {1, 2, 3}}, 22, 22), Pixels{}) << "fewer bytes than its size";
}

TEST(TrayPixels, ASmallImageFillsItsSlotWithEachPixelRepeated) {
    Pixels image{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The factor is the smaller of 4/2 and 4/1, so 2x1 becomes 4x2 and the 4x4 slot is not filled
    // in height.
    EXPECT_EQ(scaled_to_fill(image, 4, 4), (Pixels{4, 2, {1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8,
                                                       1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}}));
    EXPECT_EQ(scaled_to_fill(filled(64, 64, {9, 9, 9, 9}), 32, 32), filled(32, 32, {9, 9, 9, 9}));
}

TEST(TrayPixels, PanelsGetAlphaRedGreenBlueInThatOrder) {
    Pixels image{2, 1, {1, 2, 3, 4, 250, 251, 252, 253}};
    // The alpha byte moves from the end of its pixel to the front: 1, 2, 3, 4 becomes 4, 1, 2, 3.
    EXPECT_EQ(argb32_network_order(image), (std::vector<std::uint8_t>{4, 1, 2, 3, 253, 250, 251, 252}));
}

}  // namespace
}  // namespace casement::tray
