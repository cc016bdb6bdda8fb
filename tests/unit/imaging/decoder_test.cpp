// The decoders against pixels known in advance: every PNG colour type and
// depth, interlaced or not; ICO files of PNG and bitmap entries; JPEGs against
// the picture they were made from. Then what a hostile file tries: headers
// claiming huge sizes (refused before any pixel buffer is allocated), cut and
// damaged files, bytes of no supported format.
#include "allocation_watch.hpp"
#include "image_writers.hpp"

#include "imaging/image_bounds.hpp"
#include "imaging/image_decoder.hpp"
#include "support/test_name.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using quorvanta::imaging::decode_image;
using quorvanta::testing::AllocationWatch;
using quorvanta::testing::Bytes;
using quorvanta::testing::IcoImage;
using quorvanta::testing::JpegKind;
using quorvanta::testing::PngLayout;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr auto name_of = [](const auto& info) { return std::string(info.param.name); };

struct PngCase {
    const char* name;
    PngLayout layout;
};

class PngColourTypes : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngColourTypes, DecodeToTheirStraightRgba) {
    const auto png = quorvanta::testing::make_png(GetParam().layout);
    auto decoded = decode_image(png.file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, png.pixels.width);
    EXPECT_EQ(decoded->height, png.pixels.height);
    EXPECT_EQ(decoded->rgba, png.pixels.rgba);
}

constexpr int gray = PNG_COLOR_TYPE_GRAY, gray_alpha = PNG_COLOR_TYPE_GRAY_ALPHA, rgb = PNG_COLOR_TYPE_RGB,
              rgba = PNG_COLOR_TYPE_RGB_ALPHA, palette = PNG_COLOR_TYPE_PALETTE;

INSTANTIATE_TEST_SUITE_P(
    Table, PngColourTypes,
    ::testing::Values(PngCase{"Gray1", {gray, 1}}, PngCase{"Gray2", {gray, 2}}, PngCase{"Gray4", {gray, 4}},
                      PngCase{"Gray8", {gray, 8}}, PngCase{"Gray16", {gray, 16}},
                      PngCase{"Gray8WithTransparentValue", {gray, 8, false, true}},
                      PngCase{"Gray16WithTransparentValue", {gray, 16, false, true}},
                      PngCase{"GrayAlpha8", {gray_alpha, 8}}, PngCase{"GrayAlpha16", {gray_alpha, 16}},
                      PngCase{"Rgb8", {rgb, 8}}, PngCase{"Rgb16", {rgb, 16}},
                      PngCase{"Rgb8WithTransparentColour", {rgb, 8, false, true}},
                      PngCase{"Palette1", {palette, 1}}, PngCase{"Palette2", {palette, 2}},
                      PngCase{"Palette4", {palette, 4}}, PngCase{"Palette8", {palette, 8}},
                      PngCase{"Palette8WithAlphas", {palette, 8, false, true}}, PngCase{"Rgba8", {rgba, 8}},
                      PngCase{"Rgba16", {rgba, 16}}, PngCase{"Rgba8Interlaced", {rgba, 8, true}},
                      PngCase{"Rgba16Interlaced", {rgba, 16, true}}, PngCase{"Gray2Interlaced", {gray, 2, true}},
                      PngCase{"Palette4WithAlphasInterlaced", {palette, 4, true, true}},
                      PngCase{"Rgb8Interlaced33By17", {rgb, 8, true, false, 33, 17}},
                      PngCase{"OnePixel", {rgba, 8, true, false, 1, 1}}),
    name_of);

struct JpegCase {
    const char* name;
    JpegKind kind;
    int tolerance;  // JPEG's loss, per channel, on a smooth picture at quality 100
};

class JpegAgainstTheirSource : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpegAgainstTheirSource, DecodeWithinTheLossOfTheFormat) {
    const auto jpeg = quorvanta::testing::make_jpeg(GetParam().kind);
    auto decoded = decode_image(jpeg.file);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->width, jpeg.pixels.width);
    ASSERT_EQ(decoded->height, jpeg.pixels.height);
    ASSERT_EQ(decoded->rgba.size(), jpeg.pixels.rgba.size());
    int worst = 0;
    std::size_t worst_at = 0;
    for (std::size_t i = 0; i < decoded->rgba.size(); ++i) {
        const int off = std::abs(int(decoded->rgba[i]) - int(jpeg.pixels.rgba[i]));
        if (off > worst) worst = off, worst_at = i;
    }
    EXPECT_LE(worst, GetParam().tolerance) << "at byte " << worst_at << " (pixel " << worst_at / 4 << ", channel "
                                           << worst_at % 4 << ")";
}

INSTANTIATE_TEST_SUITE_P(Table, JpegAgainstTheirSource,
                         ::testing::Values(JpegCase{"Baseline444", JpegKind::baseline_444, 3},
                                           JpegCase{"Baseline420", JpegKind::baseline_420, 12},
                                           JpegCase{"Progressive", JpegKind::progressive, 3},
                                           JpegCase{"Gray", JpegKind::gray, 2},
                                           JpegCase{"AdobeCmyk", JpegKind::cmyk_adobe, 3}),
                         name_of);

struct IcoCase {
    const char* name;
    std::vector<IcoImage> images;
    std::size_t chosen;
};

IcoImage png_entry(std::uint32_t side, int seed = 0) { return {quorvanta::testing::test_pixels(side, side, false, seed), true, 32}; }
IcoImage bitmap(std::uint32_t w, std::uint32_t h, std::uint16_t bits, int seed = 0) {
    return {quorvanta::testing::test_pixels(w, h, bits == 1, seed), false, bits};
}

class IcoFiles : public ::testing::TestWithParam<IcoCase> {};

TEST_P(IcoFiles, DecodeTheirLargestImage) {
    const auto& c = GetParam();
    auto decoded = decode_image(quorvanta::testing::make_ico(c.images));
    ASSERT_TRUE(decoded) << decoded.error();
    const auto& expected = c.images[c.chosen].pixels;
    EXPECT_EQ(decoded->width, expected.width);
    EXPECT_EQ(decoded->height, expected.height);
    EXPECT_EQ(decoded->rgba, expected.rgba);
}

IcoImage zero_alpha(IcoImage image) {
    image.zero_alpha = true;
    return image;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IcoFiles,
    ::testing::Values(IcoCase{"PngEntries", {png_entry(16), png_entry(32, 1), png_entry(24, 2)}, 1},
                      IcoCase{"BitmapEntries", {bitmap(16, 16, 32), bitmap(48, 48, 24, 1), bitmap(32, 32, 8, 2)}, 1},
                      IcoCase{"PngLargerThanBitmap", {bitmap(32, 32, 32), png_entry(64, 1)}, 1},
                      IcoCase{"BitmapLargerThanPng", {png_entry(16), bitmap(48, 48, 32, 1)}, 1},
                      IcoCase{"OfEqualSizesTheDeepest", {bitmap(32, 32, 4), bitmap(32, 32, 32, 1), bitmap(32, 32, 8, 2)}, 1},
                      IcoCase{"OfEqualOnesTheFirst", {png_entry(20), png_entry(20, 1)}, 0},
                      IcoCase{"Bitmap1BitOddWidth", {bitmap(13, 7, 1)}, 0},
                      IcoCase{"Bitmap4Bit", {bitmap(9, 5, 4)}, 0},
                      IcoCase{"Bitmap8BitOddWidth", {bitmap(5, 3, 8)}, 0},
                      IcoCase{"Bitmap24BitOddWidth", {bitmap(7, 4, 24)}, 0},
                      IcoCase{"Bitmap32WithoutAlphaTakesItsMask", {zero_alpha(bitmap(6, 6, 32))}, 0},
                      IcoCase{"Entry256", {bitmap(16, 16, 32), png_entry(256, 1)}, 1}),
    name_of);

// Big-endian 16-bit fields of the first frame header (SOF0 or SOF2): height, then width.
Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
    Bytes b = quorvanta::testing::make_jpeg(JpegKind::baseline_444, 16, 16).file;
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xff && (b[i + 1] == 0xc0 || b[i + 1] == 0xc2)) {
            b[i + 5] = static_cast<std::uint8_t>(height >> 8), b[i + 6] = static_cast<std::uint8_t>(height);
            b[i + 7] = static_cast<std::uint8_t>(width >> 8), b[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    return b;
}

Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes b = quorvanta::testing::make_png({rgba, 8, false, false, 1, 1}).file;
    quorvanta::testing::set_png_ihdr_size(b, width, height);
    return b;
}

// An ICO whose second entry is a bitmap header alone, declaring a huge size.
Bytes ico_with_bitmap_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes b = quorvanta::testing::make_ico({png_entry(16), bitmap(2, 2, 32)});
    // The second entry's data ends the file: its header's first field is at its offset.
    const std::size_t offset = b[6 + 16 + 12] | b[6 + 16 + 13] << 8 | b[6 + 16 + 14] << 16 | std::size_t(b[6 + 16 + 15]) << 24;
    for (int i = 0; i < 4; ++i) {
        b[offset + 4 + i] = static_cast<std::uint8_t>(width >> (8 * i));
        b[offset + 8 + i] = static_cast<std::uint8_t>((height * 2) >> (8 * i));
    }
    return b;
}

Bytes ico_with_png_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes b = quorvanta::testing::make_ico({png_entry(1), bitmap(16, 16, 32)});
    const std::size_t offset = 6 + 16 * 2;  // the first entry's data follows the directory
    Bytes png(b.begin() + static_cast<std::ptrdiff_t>(offset), b.begin() + static_cast<std::ptrdiff_t>(offset) + 33);
    quorvanta::testing::set_png_ihdr_size(png, width, height);
    std::copy(png.begin(), png.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    return b;
}

// A text chunk declaring 192 MiB in a file of a hundred bytes.
Bytes png_with_text_claiming(std::uint32_t length) {
    Bytes b = quorvanta::testing::make_png({rgba, 8, false, false, 1, 1}).file;
    const Bytes chunk = {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                         static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 'z', 'T', 'X', 't',
                         'k', 0, 0, 'x'};
    b.insert(b.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
    return b;
}

struct HugeCase {
    const char* name;
    std::function<Bytes()> make;
    const char* error;
};

class HugeDeclaredSizes : public ::testing::TestWithParam<HugeCase> {};

// A decoder that allocated first and checked later would ask for the whole
// buffer (a gigabyte and more here) before failing.
TEST_P(HugeDeclaredSizes, FailBeforeAnyLargeAllocation) {
    const Bytes file = GetParam().make();
    std::size_t largest = 0;
    std::expected<casement::Pixels, std::string> decoded;
    {
        AllocationWatch watch;
        decoded = decode_image(file);
        largest = watch.largest();
    }
    ASSERT_FALSE(decoded) << "decoded as " << decoded->width << " x " << decoded->height;
    EXPECT_EQ(decoded.error(), GetParam().error);
    EXPECT_LT(largest, std::size_t(1) << 20);
}

constexpr const char* huge = "the image is 100000 x 100000 pixels: at most 16384 a side and 256 MiB of pixels";

INSTANTIATE_TEST_SUITE_P(
    Table, HugeDeclaredSizes,
    ::testing::Values(
        HugeCase{"PngOfOnePixelClaiming100000Square", [] { return png_claiming(100000, 100000); }, huge},
        HugeCase{"PngOneSideTooLong", [] { return png_claiming(16385, 1); },
                 "the image is 16385 x 1 pixels: at most 16384 a side and 256 MiB of pixels"},
        HugeCase{"PngOfMoreThan256MiBOfPixels", [] { return png_claiming(8193, 8192); },
                 "the image is 8193 x 8192 pixels: at most 16384 a side and 256 MiB of pixels"},
        HugeCase{"IcoWithABitmapEntryClaimingHuge", [] { return ico_with_bitmap_claiming(100000, 100000); },
                 "invalid ICO: image 1: the image is 100000 x 100000 pixels: at most 16384 a side and 256 MiB of pixels"},
        HugeCase{"IcoWithAPngEntryClaimingHuge", [] { return ico_with_png_claiming(100000, 100000); },
                 "invalid ICO: image 0: the image is 100000 x 100000 pixels: at most 16384 a side and 256 MiB of pixels"},
        HugeCase{"PngWithATextChunkClaiming192MiB", [] { return png_with_text_claiming(192u << 20); },
                 "invalid PNG: the data ends early"},
        HugeCase{"JpegClaiming60000Square", [] { return jpeg_claiming(60000, 60000); },
                 "the image is 60000 x 60000 pixels: at most 16384 a side and 256 MiB of pixels"},
        HugeCase{"JpegOfMoreThan256MiBOfPixels", [] { return jpeg_claiming(16384, 4097); },
                 "the image is 16384 x 4097 pixels: at most 16384 a side and 256 MiB of pixels"}),
    name_of);

TEST(EncodedBytes, MoreThan64MiBAreRefusedUnread) {
    Bytes file = quorvanta::testing::make_png({rgba, 8}).file;
    file.resize(quorvanta::imaging::max_encoded_bytes + 1);
    auto decoded = decode_image(file);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "the image data is 67108865 bytes: at most 64 MiB");
}

struct FixtureCase {
    const char* name;
    std::function<Bytes()> make;
    const char* prefix;  // of every failure once the format is recognised
};

const std::vector<FixtureCase>& fixtures() {
    static const std::vector<FixtureCase> all = {
        {"Png", [] { return quorvanta::testing::make_png({rgba, 8}).file; }, "invalid PNG: "},
        {"InterlacedPalettePng", [] { return quorvanta::testing::make_png({palette, 4, true, true}).file; }, "invalid PNG: "},
        {"BaselineJpeg", [] { return quorvanta::testing::make_jpeg(JpegKind::baseline_420, 16, 16).file; }, "invalid JPEG: "},
        {"ProgressiveJpeg", [] { return quorvanta::testing::make_jpeg(JpegKind::progressive, 16, 16).file; }, "invalid JPEG: "},
        {"IcoOfPngs", [] { return quorvanta::testing::make_ico({png_entry(4), png_entry(8, 1)}); }, "invalid ICO: "},
        {"IcoOfBitmaps", [] { return quorvanta::testing::make_ico({bitmap(5, 5, 8), bitmap(6, 6, 24, 1)}); }, "invalid ICO: "},
    };
    return all;
}

class CutFiles : public ::testing::TestWithParam<FixtureCase> {};

// Every prefix of a good file: never pixels made up for the missing part.
TEST_P(CutFiles, FailAtEveryLengthWithTheirDecodersReason) {
    const Bytes whole = GetParam().make();
    ASSERT_TRUE(decode_image(whole)) << "the whole file must decode";
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        auto decoded = decode_image(cut);
        ASSERT_FALSE(decoded) << "a file cut to " << length << " of " << whole.size() << " bytes decoded";
        if (decoded.error() != quorvanta::imaging::unsupported_format) {
            EXPECT_THAT(decoded.error(), StartsWith(GetParam().prefix)) << "cut to " << length;
        }
    }
    // Past its magic bytes a cut file is known for what it is.
    const Bytes cut(whole.begin(), whole.begin() + 8);
    EXPECT_THAT(decode_image(cut).error(), StartsWith(GetParam().prefix));
}

INSTANTIATE_TEST_SUITE_P(Table, CutFiles, ::testing::ValuesIn(fixtures()), name_of);

struct DamageCase {
    const char* name;
    std::function<Bytes()> make;
    const char* error;
};

Bytes with_byte_flipped(Bytes b, std::size_t at) {
    b[at] ^= 0x5a;
    return b;
}

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, FailWithTheirDecodersReason) {
    auto decoded = decode_image(GetParam().make());
    ASSERT_FALSE(decoded);
    EXPECT_THAT(decoded.error(), HasSubstr(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFiles,
    ::testing::Values(
        // The last byte of IDAT's data (the zlib stream's own check), before its CRC and IEND.
        DamageCase{"PngPixelData",
                   [] {
                       Bytes b = quorvanta::testing::make_png({rgba, 8}).file;
                       return with_byte_flipped(b, b.size() - 17);
                   },
                   "invalid PNG: IDAT: incorrect data check"},
        // IDAT's CRC, before the 12 bytes of IEND.
        DamageCase{"PngChunkChecksum",
                   [] {
                       Bytes b = quorvanta::testing::make_png({rgba, 8}).file;
                       return with_byte_flipped(b, b.size() - 14);
                   },
                   "invalid PNG: IDAT: CRC error"},
        DamageCase{"PngHeader", [] { return with_byte_flipped(quorvanta::testing::make_png({rgba, 8}).file, 17); },
                   "invalid PNG: IHDR: CRC error"},
        DamageCase{"JpegOfALosslessProcess",
                   [] {
                       Bytes b = quorvanta::testing::make_jpeg(JpegKind::baseline_444, 16, 16).file;
                       for (std::size_t i = 2; i + 1 < b.size(); ++i)
                           if (b[i] == 0xff && b[i + 1] == 0xc0) {
                               b[i + 1] = 0xc3;
                               break;
                           }
                       return b;
                   },
                   "invalid JPEG: Unsupported JPEG process: SOF type 0xc3"},
        DamageCase{"IcoEntryOutsideTheFile",
                   [] {
                       Bytes b = quorvanta::testing::make_ico({png_entry(4)});
                       b[6 + 12] = 0xff;  // the entry's offset
                       return b;
                   },
                   "invalid ICO: image 0: it lies outside the file"},
        DamageCase{"IcoBitmapOfSixteenBits",
                   [] {
                       Bytes b = quorvanta::testing::make_ico({bitmap(4, 4, 24)});
                       b[6 + 16 + 14] = 16;
                       return b;
                   },
                   "invalid ICO: image 0: unsupported bitmap depth 16"}),
    name_of);

struct UnsupportedCase {
    const char* name;
    Bytes bytes;
};

class OtherBytes : public ::testing::TestWithParam<UnsupportedCase> {};

TEST_P(OtherBytes, AreAnUnsupportedFormat) {
    auto decoded = decode_image(GetParam().bytes);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "unsupported image format");
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

INSTANTIATE_TEST_SUITE_P(Table, OtherBytes,
                         ::testing::Values(UnsupportedCase{"Nothing", {}}, UnsupportedCase{"Gif", text("GIF89a\x01\x00\x01\x00")},
                                           UnsupportedCase{"Bmp", text("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0")},
                                           UnsupportedCase{"Text", text("<svg xmlns='http://www.w3.org/2000/svg'/>")},
                                           UnsupportedCase{"Cursor", {0, 0, 2, 0, 1, 0}}),
                         name_of);

}  // namespace
