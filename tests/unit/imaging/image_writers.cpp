/*
 * Builds PNG, JPEG and ICO files in memory from computed pixels, so that decoder tests need no
 * files on disk. The PNG and JPEG makers fill the file's samples and the expected RGBA in the same
 * loop, which keeps the two in step. ICO files are put together by hand from finished entries,
 * either PNGs or bitmaps, behind a directory of their sizes and offsets. libpng reports an error
 * by a long jump, which becomes a runtime_error here; libjpeg keeps its standard handler, which
 * ends the process.
 */
#include "image_writers.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <map>
#include <stdexcept>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace quorvanta::testing {
namespace {

// Little-endian, as ICO and bitmap fields are: 0x1234 is stored as 34 12. Bits above the lowest 16
// are dropped.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// The CRC-32 of PNG chunks, bit by bit with the reflected polynomial: it starts from all ones and
// is inverted at the end. No table is needed for the few bytes of a header.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xedb88320u : crc >> 1;
    }
    return ~crc;
}

// libpng's writer for tests: errors become exceptions once back in C++ land.
struct PngWriter {
    Bytes out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngWriter() {
        // With no error handlers given, libpng jumps to png_jmpbuf on an error, so a function that
        // calls it must first set that point with setjmp.
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        info = png_create_info_struct(png);
        // libpng keeps `this` for the write callback, so a PngWriter must stay where it was built:
        // a copy or a move would leave the callback with the old address.
        png_set_write_fn(
            png, this,
            [](png_structp p, png_bytep data, png_size_t n) {
                auto* self = static_cast<PngWriter*>(png_get_io_ptr(p));
                self->out.insert(self->out.end(), data, data + n);
            },
            nullptr);
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

bool write_rows(PngWriter& w, std::vector<png_bytep>& rows) {
    // The jump buffer belongs to w.png, so this replaces the point the caller set. After the
    // return it refers to a frame that is gone: a later libpng call that can fail needs a new
    // setjmp first.
    if (setjmp(png_jmpbuf(w.png))) return false;
    png_write_info(w.png, w.info);
    // Lets png_write_image go over the same full rows once for each of Adam7's seven passes;
    // without interlacing there is one pass.
    png_set_interlace_handling(w.png);
    png_write_image(w.png, rows.data());
    png_write_end(w.png, nullptr);
    return true;
}

// Gives the 8-bit value expected of a decoder. 16 bits keep the high byte; lower depths are scaled
// to the full range, without remainder since 1, 3, 15 and 255 divide 255. At depth 4, 10 becomes
// 10 * 255 / 15 = 170.
std::uint8_t to8(std::uint32_t sample, int depth) {
    if (depth == 16) return static_cast<std::uint8_t>(sample >> 8);
    return static_cast<std::uint8_t>(sample * 255 / ((1u << depth) - 1));
}

}  // namespace

casement::Pixels test_pixels(std::uint32_t width, std::uint32_t height, bool two_colours, int seed) {
    static const std::uint8_t colours[4][3] = {{200, 30, 40}, {10, 180, 90}, {250, 250, 250}, {20, 40, 230}};
    const std::uint32_t n = two_colours ? 2 : 4;
    casement::Pixels p{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Neighbours differ in colour: with four colours and seed 0, pixel (1, 0) takes index
            // 3 and (0, 1) takes 5 % 4 = 1.
            const auto* c = colours[(x * 3 + y * 5 + static_cast<std::uint32_t>(seed)) % n];
            // Transparent pixels keep their colour, and (0, 0) is one of them whatever the seed.
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], static_cast<std::uint8_t>((x + y) % 4 == 0 ? 0 : 255)});
        }
    return p;
}

Encoded make_png(const PngLayout& s) {
    const bool palette = s.colour_type == PNG_COLOR_TYPE_PALETTE;
    const bool colour = s.colour_type & PNG_COLOR_MASK_COLOR;
    const bool alpha = s.colour_type & PNG_COLOR_MASK_ALPHA;
    // The palette type also has the colour bit set, so it must be asked for first: its one channel
    // is the index. Gray with alpha has 2 channels, RGB with alpha 4.
    const int channels = palette ? 1 : (colour ? 3 : 1) + (alpha ? 1 : 0);
    const std::uint32_t top = (1u << s.depth) - 1;
    // Sample c of pixel (x, y): spread over the whole range of the depth.
    auto sample = [&](std::uint32_t x, std::uint32_t y, int c) -> std::uint32_t {
        // An index stays below 16 and below what the depth can hold: depth 1 uses 2 entries, depth
        // 2 uses 4, depths 4 and 8 use 16.
        if (palette) return (x + 3 * y) % std::min<std::uint32_t>(top + 1, 16);
        // Unsigned overflow wraps, so the result is the same on each run. At depth 8, channel 1 of
        // pixel (1, 0) is 130.
        return (x * 2654435761u + y * 40503u + static_cast<std::uint32_t>(c) * 977u) % (top + 1);
    };
    std::vector<png_color> entries;
    std::vector<png_byte> entry_alpha;
    if (palette)
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(top + 1, 16); ++i) {
            // The casts keep the low byte: red of entry 7 is 280 - 256 = 24. The expected pixels
            // read these same entries, so the wrap does no harm.
            entries.push_back({static_cast<png_byte>(i * 40), static_cast<png_byte>(255 - i * 15),
                               static_cast<png_byte>(i * i * 7)});
            entry_alpha.push_back(static_cast<png_byte>(i * 50 + 5));
        }

    Encoded e;
    e.pixels = {s.width, s.height, {}};
    std::vector<Bytes> packed(s.height);
    for (std::uint32_t y = 0; y < s.height; ++y) {
        Bytes& row = packed[y];
        std::uint32_t bit = 0;
        // Rounds up to whole bytes: 7 pixels of 1 bit take 1 byte, 7 of RGB at depth 8 take 21.
        // The zeros matter, since samples below 16 bits are ORed in.
        row.assign((std::size_t(s.width) * channels * s.depth + 7) / 8, 0);
        for (std::uint32_t x = 0; x < s.width; ++x) {
            std::uint32_t v[4] = {};
            for (int c = 0; c < channels; ++c) {
                v[c] = sample(x, y, c);
                if (s.depth == 16) {
                    // PNG stores 16-bit samples with the high byte first.
                    row[bit / 8] = static_cast<std::uint8_t>(v[c] >> 8);
                    row[bit / 8 + 1] = static_cast<std::uint8_t>(v[c]);
                } else {
                    // The leftmost pixel takes the highest bits. At depth 2 the third sample has
                    // bit = 4 and is shifted by 8 - 2 - 4 = 2.
                    row[bit / 8] |= static_cast<std::uint8_t>(v[c] << (8 - s.depth - bit % 8));
                }
                bit += static_cast<std::uint32_t>(s.depth);
            }
            std::uint8_t px[4];
            if (palette) {
                const auto& entry = entries[v[0]];
                px[0] = entry.red, px[1] = entry.green, px[2] = entry.blue;
                px[3] = s.transparency ? entry_alpha[v[0]] : 255;
            } else {
                const std::uint8_t g = to8(v[0], s.depth);
                px[0] = g, px[1] = colour ? to8(v[1], s.depth) : g, px[2] = colour ? to8(v[2], s.depth) : g;
                px[3] = alpha ? to8(v[channels - 1], s.depth) : 255;
                // tRNS names the colour of pixel (0, 0): every pixel of it is transparent.
                if (s.transparency) {
                    bool same = true;
                    // Compares samples at their full depth: two 16-bit colours that share their
                    // high bytes are still different colours to tRNS.
                    for (int c = 0; c < channels; ++c) same = same && v[c] == sample(0, 0, c);
                    px[3] = same ? 0 : 255;
                }
            }
            e.pixels.rgba.insert(e.pixels.rgba.end(), px, px + 4);
        }
    }

    PngWriter w;
    // Covers the header calls up to write_rows, which sets its own point. Throwing here, after the
    // jump, keeps the exception out of libpng's C frames.
    if (setjmp(png_jmpbuf(w.png))) throw std::runtime_error("libpng refused the test image");
    png_set_IHDR(w.png, w.info, s.width, s.height, s.depth, s.colour_type,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        png_set_PLTE(w.png, w.info, entries.data(), static_cast<int>(entries.size()));
        if (s.transparency) png_set_tRNS(w.png, w.info, entry_alpha.data(), static_cast<int>(entry_alpha.size()), nullptr);
    } else if (s.transparency) {
        png_color_16 key{};
        // Gray images use the gray field and RGB ones the other three, so filling them all serves
        // both. At depth 8 the RGB key is (0, 209, 162).
        key.gray = static_cast<png_uint_16>(sample(0, 0, 0));
        key.red = static_cast<png_uint_16>(sample(0, 0, 0));
        key.green = static_cast<png_uint_16>(sample(0, 0, 1));
        key.blue = static_cast<png_uint_16>(sample(0, 0, 2));
        png_set_tRNS(w.png, w.info, nullptr, 0, &key);
    }
    // These point into `packed`, which must stay unchanged until write_rows returns.
    std::vector<png_bytep> rows;
    for (auto& row : packed) rows.push_back(row.data());
    if (!write_rows(w, rows)) throw std::runtime_error("libpng failed to write the test image");
    e.file = std::move(w.out);
    return e;
}

namespace {

Bytes rgba_png(const casement::Pixels& p) {
    PngWriter w;
    if (setjmp(png_jmpbuf(w.png))) throw std::runtime_error("libpng refused the test image");
    png_set_IHDR(w.png, w.info, p.width, p.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng takes pointers to non-const rows, and p is const.
    Bytes copy = p.rgba;
    std::vector<png_bytep> rows;
    for (std::uint32_t y = 0; y < p.height; ++y) rows.push_back(copy.data() + std::size_t(y) * p.width * 4);
    if (!write_rows(w, rows)) throw std::runtime_error("libpng failed to write the test image");
    return std::move(w.out);
}

// libjpeg keeps the addresses of these members, so a JpegWriter must not be copied or moved.
struct JpegWriter {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    JpegWriter() {
        // Set before jpeg_create_compress, which may already report an error through it.
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        // With a null buffer libjpeg allocates one itself and leaves it to the caller to free, as
        // the destructor does. `out` and `size` hold the file only after jpeg_finish_compress.
        jpeg_mem_dest(&info, &out, &size);
    }
    ~JpegWriter() {
        jpeg_destroy_compress(&info);
        std::free(out);
    }
};

// Lays out an entry as ICO wants it: a 40-byte header, the palette if there is one, the colour
// rows, then the AND mask.
Bytes bitmap_entry(const IcoImage& image) {
    const casement::Pixels& p = image.pixels;
    const std::uint32_t bits = image.bits;
    std::vector<std::array<std::uint8_t, 3>> palette;
    std::map<std::array<std::uint8_t, 3>, std::uint32_t> index_of;
    if (bits <= 8)
        for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
            std::array<std::uint8_t, 3> c{p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]};
            // Colours are numbered in the order they first appear, without regard to alpha;
            // emplace reports true only for a new one.
            if (index_of.emplace(c, static_cast<std::uint32_t>(palette.size())).second) palette.push_back(c);
        }
    if (bits <= 8 && palette.size() > (1u << bits)) throw std::runtime_error("too many colours for the bitmap");
    Bytes b;
    put32(b, 40);
    put32(b, p.width);
    // An ICO bitmap's height counts the colour rows and the mask rows together: 24 becomes 48.
    put32(b, p.height * 2);
    put16(b, 1);
    put16(b, bits);
    for (int i = 0; i < 6; ++i) put32(b, 0);  // compression, image size, resolution, colours used, important
    if (bits <= 8) {
        // The header's count of used colours is 0, which means a full palette, so the rest is
        // filled with black. Entries are stored blue first.
        palette.resize(1u << bits);
        for (const auto& c : palette) b.insert(b.end(), {c[2], c[1], c[0], 0});
    }
    // Rows are padded to 4 bytes: 7 pixels of 24 bits use 21 bytes of a 24-byte row, and their
    // mask row takes 4.
    const std::size_t stride = (std::size_t(p.width) * bits + 31) / 32 * 4;
    const std::size_t mask_stride = (std::size_t(p.width) + 31) / 32 * 4;
    // Bitmap rows go bottom up. The test before the decrement lets the unsigned counter reach row
    // 0 and stop there.
    for (std::uint32_t row = p.height; row-- > 0;) {
        Bytes line(stride, 0);
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const std::uint8_t* px = p.rgba.data() + (std::size_t(row) * p.width + x) * 4;
            if (bits >= 24) {
                std::uint8_t* d = line.data() + x * (bits / 8);
                d[0] = px[2], d[1] = px[1], d[2] = px[0];
                if (bits == 32) d[3] = image.zero_alpha ? 0 : px[3];
            } else {
                const std::uint32_t index = index_of.at({px[0], px[1], px[2]});
                const std::size_t bit = std::size_t(x) * bits;
                // The left pixel takes the high bits: at 4 bits, pixel 0 is shifted by 4 and pixel
                // 1 by 0.
                line[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    // The mask follows at every depth, also bottom up, with the leftmost pixel in the highest bit.
    // Only alpha 0 sets a bit, so partly transparent pixels count as opaque here.
    for (std::uint32_t row = p.height; row-- > 0;) {
        Bytes line(mask_stride, 0);
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (p.rgba[(std::size_t(row) * p.width + x) * 4 + 3] == 0) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

}  // namespace

// Width and height must be at least 2, since the gradients divide by one less than each.
Encoded make_jpeg(JpegKind kind, std::uint32_t width, std::uint32_t height, int quality) {
    const bool gray = kind == JpegKind::gray, cmyk = kind == JpegKind::cmyk_adobe;
    const int components = gray ? 1 : cmyk ? 4 : 3;
    Encoded e;
    e.pixels = {width, height, {}};
    Bytes samples;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto r = static_cast<std::uint8_t>(x * 255 / (width - 1));
            const auto g = static_cast<std::uint8_t>(y * 255 / (height - 1));
            const std::uint8_t b = 128;
            if (gray) {
                samples.push_back(r);
                e.pixels.rgba.insert(e.pixels.rgba.end(), {r, r, r, 255});
            } else if (cmyk) {
                // Adobe's stored inks are inverted: what is left of white.
                const auto k = static_cast<std::uint8_t>(255 - y * 100 / (height - 1));
                samples.insert(samples.end(), {r, g, b, k});
                // Black scales what the other inks leave: r = 200 with k = 155 gives 200 * 155 /
                // 255 = 121.
                e.pixels.rgba.insert(e.pixels.rgba.end(), {static_cast<std::uint8_t>(r * k / 255), static_cast<std::uint8_t>(g * k / 255),
                                                           static_cast<std::uint8_t>(b * k / 255), 255});
            } else {
                samples.insert(samples.end(), {r, g, b});
                e.pixels.rgba.insert(e.pixels.rgba.end(), {r, g, b, 255});
            }
        }
    JpegWriter w;
    w.info.image_width = width;
    w.info.image_height = height;
    w.info.input_components = components;
    w.info.in_color_space = gray ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // Reads in_color_space, so that must be set before. It resets the other settings, so quality,
    // sampling and progression have to follow.
    jpeg_set_defaults(&w.info);
    jpeg_set_quality(&w.info, quality, TRUE);
    // The defaults halve the chroma of a colour picture both ways, which is 4:2:0. Factors of 1
    // keep it at full size, so that expected pixels stay close.
    if (kind != JpegKind::baseline_420)
        for (int c = 0; c < w.info.num_components; ++c)
            w.info.comp_info[c].h_samp_factor = w.info.comp_info[c].v_samp_factor = 1;
    if (kind == JpegKind::progressive) jpeg_simple_progression(&w.info);
    jpeg_start_compress(&w.info, TRUE);
    while (w.info.next_scanline < height) {
        JSAMPROW row = samples.data() + std::size_t(w.info.next_scanline) * width * components;
        jpeg_write_scanlines(&w.info, &row, 1);
    }
    jpeg_finish_compress(&w.info);
    e.file.assign(w.out, w.out + w.size);
    return e;
}

Bytes make_ico(const std::vector<IcoImage>& images) {
    std::vector<Bytes> data;
    // Encoded before the directory is written, because that needs the size of each entry.
    for (const auto& image : images) data.push_back(image.png ? rgba_png(image.pixels) : bitmap_entry(image));
    Bytes b;
    put16(b, 0);
    put16(b, 1);
    put16(b, static_cast<std::uint32_t>(images.size()));
    // The data starts behind the 6-byte header and 16 bytes per image: at 38 for two images. If
    // the first then takes 100 bytes, the second starts at 138.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& p = images[i].pixels;
        // The size has one byte, and 0 stands for 256.
        b.push_back(static_cast<std::uint8_t>(p.width >= 256 ? 0 : p.width));
        b.push_back(static_cast<std::uint8_t>(p.height >= 256 ? 0 : p.height));
        b.push_back(0);
        b.push_back(0);
        put16(b, 1);
        put16(b, images[i].png ? 32 : images[i].bits);
        put32(b, static_cast<std::uint32_t>(data[i].size()));
        put32(b, offset);
        offset += static_cast<std::uint32_t>(data[i].size());
    }
    // Must keep the order of the loop above, or the offsets point at the wrong entries.
    for (const auto& d : data) b.insert(b.end(), d.begin(), d.end());
    return b;
}

// Changes only the header, so the image data still has its old size. The buffer must start with a
// PNG signature and its IHDR chunk, 33 bytes in all: width is at 16, height at 20.
void set_png_ihdr_size(Bytes& png, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The CRC covers the chunk's type and its 13 data bytes, 17 from offset 12, but not the length
    // before them. It is stored right behind, at 29.
    const std::uint32_t crc = crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

}  // namespace quorvanta::testing
