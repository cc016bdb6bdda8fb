/*
 * Decodes the largest picture of an icon file to RGBA pixels. The directory is read first, and
 * each entry's position, header and declared size are checked before one pixel is decoded. The
 * best entry then goes to the PNG decoder or to the bitmap decoder here, which reads colours and
 * then, where needed, takes transparency from the mask. Failures are returned as text, and those
 * of a single image name its index.
 */
#include "imaging/ico_decoder.hpp"

#include "imaging/image_bounds.hpp"
#include "imaging/png_decoder.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace quorvanta::imaging {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Little-endian: bytes 34 12 give 0x1234. These readers don't check bounds, so callers must test
// the size first.
std::uint32_t le16(Bytes b, std::size_t at) { return b[at] | std::uint32_t(b[at + 1]) << 8; }
std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
std::int32_t le32_signed(Bytes b, std::size_t at) { return static_cast<std::int32_t>(le32(b, at)); }

constexpr std::size_t bitmap_header_min = 40;  // BITMAPINFOHEADER; later versions only add fields
constexpr std::uint32_t bi_rgb = 0;

std::string invalid(std::string why) { return "invalid ICO: " + why; }
std::string invalid_image(std::size_t index, std::string_view why) { return fmt::format("invalid ICO: image {}: {}", index, why); }

// A bitmap entry: its header, then the colour rows, then the 1-bit mask rows,
// both bottom-up, each row padded to four bytes. The height counts both.
struct Bitmap {
    // The height is that of the picture alone, already half of what the header states.
    std::uint32_t width = 0, height = 0, bits = 0;
    std::size_t header = 0, palette = 0;
};

// Checks only what is needed to know the picture's size. Depth, planes and compression are left to
// decode_bitmap, so an odd depth in an entry that isn't chosen doesn't refuse the file.
std::expected<Bitmap, std::string> bitmap_header(Bytes b) {
    if (b.size() < bitmap_header_min) return std::unexpected(std::string("the bitmap header ends early"));
    Bitmap bm;
    bm.header = le32(b, 0);
    if (bm.header < bitmap_header_min || bm.header > b.size()) return std::unexpected(std::string("bad bitmap header size"));
    const std::int64_t width = le32_signed(b, 4), both = le32_signed(b, 8);
    // Negative heights (top-down rows) do not occur in icons.
    if (width <= 0 || both < 2) return std::unexpected(fmt::format("bad bitmap size {} x {}", width, both));
    bm.width = static_cast<std::uint32_t>(width);
    // A 32 x 32 icon states a height of 64. The test for at least 2 above ensures one row remains
    // after halving.
    bm.height = static_cast<std::uint32_t>(both / 2);
    bm.bits = le16(b, 14);
    return bm;
}

// Rounds up to whole 32-bit groups: 33 pixels of 1 bit make 64 / 32 = 2 groups, so 8 bytes.
std::uint64_t row_bytes(std::uint64_t width, std::uint64_t bits) { return (width * bits + 31) / 32 * 4; }

// The header must come from bitmap_header on the same bytes; that ensures the 40 bytes which the
// fixed offsets below rely on.
std::expected<casement::Pixels, std::string> decode_bitmap(Bytes b, Bitmap bm) {
    if (le16(b, 12) != 1) return std::unexpected(std::string("bad plane count"));
    const std::uint32_t compression = le32(b, 16);
    if (compression != bi_rgb) return std::unexpected(fmt::format("unsupported bitmap compression {}", compression));
    if (bm.bits != 1 && bm.bits != 4 && bm.bits != 8 && bm.bits != 24 && bm.bits != 32)
        return std::unexpected(fmt::format("unsupported bitmap depth {}", bm.bits));
    std::uint64_t colours = 0;
    if (bm.bits <= 8) {
        const std::uint32_t used = le32(b, 32);
        // Zero means a full palette, 256 colours at 8 bits; a count too large for the depth is
        // treated the same way.
        colours = used == 0 || used > (1u << bm.bits) ? (1u << bm.bits) : used;
    }
    const std::uint64_t w = bm.width, h = bm.height;
    // The palette takes four bytes per colour and is empty from 24 bits up. For 32 x 32 at 32 bits
    // with a 40-byte header, colours start at 40, the mask at 40 + 128 * 32 = 4136, and the end is
    // 4136 + 4 * 32 = 4264.
    const std::uint64_t colour_at = bm.header + colours * 4;
    const std::uint64_t mask_at = colour_at + row_bytes(w, bm.bits) * h;
    const std::uint64_t end = mask_at + row_bytes(w, 1) * h;
    // This one test covers each palette, colour and mask read below, and comes before the output
    // is allocated. The mask must be present even if alpha makes it unneeded.
    if (end > b.size()) return std::unexpected(std::string("the bitmap ends early"));

    casement::Pixels out;
    out.width = bm.width;
    out.height = bm.height;
    out.rgba.resize(w * h * 4);
    bool any_alpha = false;
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint8_t* row = b.data() + colour_at + row_bytes(w, bm.bits) * y;
        // Rows are stored bottom-up, so the first one read fills the last one written.
        std::uint8_t* dst = out.rgba.data() + (h - 1 - y) * w * 4;
        for (std::uint64_t x = 0; x < w; ++x, dst += 4) {
            std::uint32_t blue, green, red, alpha = 255;
            if (bm.bits >= 24) {
                const std::uint8_t* p = row + x * (bm.bits / 8);
                blue = p[0], green = p[1], red = p[2];
                if (bm.bits == 32) alpha = p[3];
            } else {
                const std::uint64_t bit = x * bm.bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, pixel 2 starts at bit 8
                // and is the upper half of byte 1 (shift 4); pixel 3 is its lower half (shift 0).
                const std::uint32_t index = (row[bit / 8] >> (8 - bm.bits - bit % 8)) & ((1u << bm.bits) - 1);
                // A palette may be shorter than the depth allows: with 16 colours at 8 bits, index
                // 20 would read colour rows as a palette entry.
                if (index >= colours) return std::unexpected(std::string("a colour index outside the palette"));
                const std::uint8_t* p = b.data() + bm.header + index * 4;
                blue = p[0], green = p[1], red = p[2];
            }
            any_alpha = any_alpha || (bm.bits == 32 && alpha != 0);
            dst[0] = static_cast<std::uint8_t>(red);
            dst[1] = static_cast<std::uint8_t>(green);
            dst[2] = static_cast<std::uint8_t>(blue);
            dst[3] = static_cast<std::uint8_t>(alpha);
        }
    }
    // The mask decides where the colours carry no alpha of their own (all zero in a 32-bit image).
    if (bm.bits == 32 && any_alpha) return out;
    // Reached by each depth below 32 and by 32-bit images whose alpha is zero throughout. It
    // replaces alpha alone and keeps the colours.
    for (std::uint64_t y = 0; y < h; ++y) {
        const std::uint8_t* row = b.data() + mask_at + row_bytes(w, 1) * y;
        std::uint8_t* dst = out.rgba.data() + (h - 1 - y) * w * 4;
        for (std::uint64_t x = 0; x < w; ++x, dst += 4) {
            // A set bit means transparent, the highest bit being leftmost: pixel 10 is bit 5 of
            // byte 1.
            const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
            dst[3] = transparent ? 0 : 255;
        }
    }
    return out;
}

}  // namespace

// A cheap look at the six-byte file header; the entries behind it are not examined.
bool looks_like_ico(std::span<const std::uint8_t> b) {
    return b.size() >= 6 && le16(b, 0) == 0 && le16(b, 2) == 1 && le16(b, 4) != 0;
}

std::expected<std::vector<IcoEntry>, std::string> read_ico_directory(std::span<const std::uint8_t> b,
                                                                 const DecodeLimits& limits) {
    if (auto ok = check_encoded_size(b.size()); !ok) return std::unexpected(ok.error());
    if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return std::unexpected(invalid("not an icon file"));
    const std::size_t count = le16(b, 4);
    if (count == 0) return std::unexpected(invalid("no images"));
    // Six bytes of file header, then 16 per entry. Passing this makes the fixed-offset reads in
    // the loop valid.
    if (b.size() < 6 + 16 * count) return std::unexpected(invalid("the directory ends early"));
    std::vector<IcoEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        // Only length and position are taken from the directory; width, height and depth come from
        // the image data itself.
        const std::uint32_t size = le32(b, at + 8), offset = le32(b, at + 12);
        // The offset is tested first so that the subtraction can't wrap. In a 100-byte file,
        // offset 90 with size 20 fails because 20 > 10.
        if (size == 0 || offset > b.size() || size > b.size() - offset)
            return std::unexpected(invalid_image(i, "it lies outside the file"));
        IcoEntry e;
        e.data = b.subspan(offset, size);
        e.png = looks_like_png(e.data);
        if (e.png) {
            auto declared = png_declared_size(e.data);
            if (!declared) return std::unexpected(invalid_image(i, declared.error()));
            // PNG entries count as 32 bits, so they tie with a 32-bit bitmap of equal area.
            e.width = declared->width, e.height = declared->height, e.bits = 32;
        } else {
            auto header = bitmap_header(e.data);
            if (!header) return std::unexpected(invalid_image(i, header.error()));
            e.width = header->width, e.height = header->height, e.bits = header->bits;
        }
        // Every entry, not only the one decoded: the file is refused as a whole.
        if (auto ok = check_declared_size(e.width, e.height, limits); !ok) return std::unexpected(invalid_image(i, ok.error()));
        entries.push_back(e);
    }
    return entries;
}

std::expected<casement::Pixels, std::string> decode_ico(std::span<const std::uint8_t> b, const DecodeLimits& limits) {
    auto entries = read_ico_directory(b, limits);
    if (!entries) return std::unexpected(entries.error());
    // Area decides first, depth only between equal areas: 48 x 48 at 8 bits (2304) beats 32 x 32
    // at 32 bits (1024).
    const auto larger = [](const IcoEntry& a, const IcoEntry& c) {
        const std::uint64_t area_a = std::uint64_t(a.width) * a.height, area_c = std::uint64_t(c.width) * c.height;
        return area_a != area_c ? area_a < area_c : a.bits < c.bits;
    };
    // The first of equals.
    const auto best = std::max_element(entries->begin(), entries->end(), larger);
    const std::size_t index = static_cast<std::size_t>(best - entries->begin());
    if (best->png) {
        auto pixels = decode_png(best->data, limits);
        if (!pixels) return std::unexpected(invalid_image(index, pixels.error()));
        return pixels;
    }
    // Used unchecked below: the directory pass has already read this header from the same bytes
    // with success.
    auto header = bitmap_header(best->data);
    auto pixels = decode_bitmap(best->data, *header);
    if (!pixels) return std::unexpected(invalid_image(index, pixels.error()));
    return pixels;
}

}  // namespace quorvanta::imaging
