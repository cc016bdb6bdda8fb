#include "imaging/png_decoder.hpp"

#include "imaging/image_bounds.hpp"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace quorvanta::imaging {
namespace {

constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Inflated ancillary chunks, should one be read after all.
constexpr png_alloc_size_t max_chunk_bytes = png_alloc_size_t(8) << 20;
// The ancillary chunks libpng knows and these pixels need none of: skipped
// unread, since libpng allocates a text chunk's whole declared length (a file
// of a hundred bytes may declare gigabytes) before it reads a byte of it.
constexpr png_byte unused_chunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int unused_chunk_count = 17;

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// libpng reports errors by longjmp. Everything it touches lives here, and the
// steps below that may jump hold only C objects, so a jump skips no destructor.
struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    char why[256] = {};
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

    // libpng's memory comes from the C++ allocator, as the decoder's own does.
    static png_voidp allocate(png_structp, png_alloc_size_t size) { return ::operator new(size, std::nothrow); }
    static void release(png_structp, png_voidp p) { ::operator delete(p); }

    static void on_error(png_structp png, png_const_charp message) {
        auto* self = static_cast<Reader*>(png_get_error_ptr(png));
        std::snprintf(self->why, sizeof self->why, "%s", message ? message : "unknown error");
        png_longjmp(png, 1);
    }
    static void on_warning(png_structp, png_const_charp) {}
    static void on_read(png_structp png, png_bytep out, png_size_t length) {
        auto* self = static_cast<Reader*>(png_get_io_ptr(png));
        if (length > self->bytes.size() - self->at) png_error(png, "the data ends early");
        std::memcpy(out, self->bytes.data() + self->at, length);
        self->at += length;
    }
};

std::string invalid(const char* why) { return fmt::format("invalid PNG: {}", why); }

struct Header {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0;
};

bool read_header(Reader& r, Header& h) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &r, &Reader::on_read);
    png_set_chunk_malloc_max(r.png, max_chunk_bytes);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, unused_chunks, unused_chunk_count);
    // The size is bounded by the caller, as for every format, not by libpng's own limit.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
    png_read_info(r.png, r.info);
    png_get_IHDR(r.png, r.info, &h.width, &h.height, &h.depth, &h.colour, nullptr, nullptr, nullptr);
    return true;
}

bool set_rgba8(Reader& r, const Header& h) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_expand(r.png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    if (h.depth == 16) png_set_strip_16(r.png);
    if (!(h.colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
    if (!(h.colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS))
        png_set_filler(r.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    return true;
}

bool read_rows(Reader& r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    // On to IEND, so a file cut after its pixels is refused too.
    png_read_end(r.png, nullptr);
    return true;
}

}  // namespace

bool looks_like_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof signature && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

std::expected<DeclaredSize, std::string> png_declared_size(std::span<const std::uint8_t> bytes) {
    // The signature, then IHDR: length 13, type, width, height.
    if (!looks_like_png(bytes)) return std::unexpected(invalid("no PNG signature"));
    if (bytes.size() < 24) return std::unexpected(invalid("the data ends early"));
    if (be32(bytes, 8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
        return std::unexpected(invalid("IHDR is not the first chunk"));
    return DeclaredSize{be32(bytes, 16), be32(bytes, 20)};
}

std::expected<casement::Pixels, std::string> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    if (auto ok = check_encoded_size(bytes.size()); !ok) return std::unexpected(ok.error());
    if (!looks_like_png(bytes)) return std::unexpected(invalid("no PNG signature"));
    Reader r;
    r.bytes = bytes;
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, &Reader::on_error, &Reader::on_warning, nullptr,
                                     &Reader::allocate, &Reader::release);
    if (!r.png) return std::unexpected(invalid("out of memory"));
    r.info = png_create_info_struct(r.png);
    if (!r.info) return std::unexpected(invalid("out of memory"));

    Header h;
    if (!read_header(r, h)) return std::unexpected(invalid(r.why));
    if (auto ok = check_declared_size(h.width, h.height, limits); !ok) return std::unexpected(ok.error());
    if (!set_rgba8(r, h)) return std::unexpected(invalid(r.why));
    if (png_get_rowbytes(r.png, r.info) != std::size_t(h.width) * 4)
        return std::unexpected(invalid("unexpected row layout"));

    casement::Pixels out;
    out.width = h.width;
    out.height = h.height;
    out.rgba.resize(std::size_t(h.width) * h.height * 4);
    std::vector<png_bytep> rows(h.height);
    for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = out.rgba.data() + std::size_t(y) * h.width * 4;
    if (!read_rows(r, rows.data())) return std::unexpected(invalid(r.why));
    return out;
}

}  // namespace quorvanta::imaging
