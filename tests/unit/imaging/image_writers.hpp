#pragma once
// Encoders for the decoder tests' fixtures, made in the test from known
// pixels: PNGs of every colour type (libpng), JPEGs (libjpeg) and ICO files
// of PNG and bitmap entries, each with the RGBA a correct decoder gives.
#include <casement/pixels.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quorvanta::testing {

using Bytes = std::vector<std::uint8_t>;

struct PngLayout {
    int colour_type = 6;  // PNG_COLOR_TYPE_*
    int depth = 8;
    bool interlaced = false;
    bool transparency = false;  // a tRNS chunk (gray, RGB and palette images)
    std::uint32_t width = 7, height = 5;  // odd, so Adam7's passes are partial
};

// The file, and what it shows as straight RGBA8 (16-bit samples cut to their high byte).
struct Encoded {
    Bytes file;
    casement::Pixels pixels;
};

Encoded make_png(const PngLayout& layout);

enum class JpegKind { baseline_444, baseline_420, progressive, gray, cmyk_adobe };
// A smooth picture (JPEG's error is small on one) and the pixels it was made from.
Encoded make_jpeg(JpegKind kind, std::uint32_t width = 32, std::uint32_t height = 24, int quality = 100);

// An ICO entry: a PNG of the pixels, or a bitmap of `bits` per pixel (1, 4,
// 8, 24, 32) whose AND mask makes fully transparent pixels transparent.
struct IcoImage {
    casement::Pixels pixels;
    bool png = true;
    std::uint16_t bits = 32;
    bool zero_alpha = false;  // a 32-bit bitmap whose alpha bytes are all 0: its mask decides
};
Bytes make_ico(const std::vector<IcoImage>& images);

// Pixels with few colours (a palette bitmap holds them), some transparent.
casement::Pixels test_pixels(std::uint32_t width, std::uint32_t height, bool two_colours = false, int seed = 0);

// Sets a big-endian 32-bit field and fixes the chunk's CRC (the IHDR's size fields).
void set_png_ihdr_size(Bytes& png, std::uint32_t width, std::uint32_t height);

}  // namespace quorvanta::testing
