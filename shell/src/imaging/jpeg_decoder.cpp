#include "imaging/jpeg_decoder.hpp"

#include "imaging/image_bounds.hpp"

#include <fmt/format.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace quorvanta::imaging {
namespace {

// What libjpeg may allocate beyond the pixels, as a multiple of their bound: a
// progressive image keeps every coefficient of the whole image (two bytes a
// sample, three samples a pixel at most) until its last scan.
constexpr long decoder_memory_per_pixel_byte = 3;
// A progressive file may repeat scans without end, each a pass over the image.
constexpr int max_scans = 500;

// libjpeg reports errors through error_exit, which must not return: it jumps
// back here. The steps that may jump hold only C objects.
struct Decoder {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char why[JMSG_LENGTH_MAX] = {};
    bool created = false;

    ~Decoder() {
        if (created) jpeg_destroy_decompress(&info);
    }

    static Decoder& of(j_common_ptr c) { return *static_cast<Decoder*>(c->client_data); }
    static void on_error(j_common_ptr c) {
        c->err->format_message(c, of(c).why);
        std::longjmp(of(c).jump, 1);
    }
    // A warning is a corrupt or cut file whose rest the library would make up: refused.
    static void on_message(j_common_ptr c, int level) {
        if (level < 0) on_error(c);
    }
    static void on_progress(j_common_ptr c) {
        auto* d = reinterpret_cast<j_decompress_ptr>(c);
        if (d->input_scan_number > max_scans) {
            std::snprintf(of(c).why, sizeof of(c).why, "more than %d scans", max_scans);
            std::longjmp(of(c).jump, 1);
        }
    }
};

std::string invalid(const char* why) { return fmt::format("invalid JPEG: {}", why); }

bool read_header(Decoder& d, std::span<const std::uint8_t> bytes, long max_memory) {
    if (setjmp(d.jump)) return false;
    d.info.err = jpeg_std_error(&d.errors);
    d.errors.error_exit = &Decoder::on_error;
    d.errors.emit_message = &Decoder::on_message;
    d.info.client_data = &d;
    // Safe to destroy even if creating it fails half-way.
    d.created = true;
    jpeg_create_decompress(&d.info);
    d.info.mem->max_memory_to_use = max_memory;
    d.progress.progress_monitor = &Decoder::on_progress;
    d.info.progress = &d.progress;
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    return true;
}

bool start(Decoder& d) {
    if (setjmp(d.jump)) return false;
    // CMYK and YCCK have no conversion to RGB in the library: done below.
    const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&d.info);
    return true;
}

bool read_rows(Decoder& d, casement::Pixels& out) {
    if (setjmp(d.jump)) return false;
    const bool cmyk = d.info.out_color_space == JCS_CMYK;
    // Adobe's files, the usual CMYK ones, store the inks inverted.
    const bool inverted = cmyk && d.info.saw_Adobe_marker;
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = out.rgba.data() + std::size_t(d.info.output_scanline) * out.width * 4;
        jpeg_read_scanlines(&d.info, &row, 1);
        if (!cmyk) continue;
        for (std::size_t x = 0; x < out.width; ++x) {
            std::uint8_t* p = row + x * 4;
            unsigned c = p[0], m = p[1], y = p[2], k = p[3];
            if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            // Here c, m, y and k are what is left of white by each ink.
            p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
            p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
            p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

}  // namespace

bool looks_like_jpeg(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff;
}

std::expected<casement::Pixels, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    if (auto ok = check_encoded_size(bytes.size()); !ok) return std::unexpected(ok.error());
    if (!looks_like_jpeg(bytes)) return std::unexpected(invalid("no JPEG start of image"));
    Decoder d;
    const auto max_memory = static_cast<long>(limits.max_pixel_bytes) * decoder_memory_per_pixel_byte;
    if (!read_header(d, bytes, max_memory)) return std::unexpected(invalid(d.why));
    if (auto ok = check_declared_size(d.info.image_width, d.info.image_height, limits); !ok) return std::unexpected(ok.error());
    if (!start(d)) return std::unexpected(invalid(d.why));
    if (d.info.output_components != 4) return std::unexpected(invalid("unexpected output layout"));

    casement::Pixels out;
    out.width = d.info.output_width;
    out.height = d.info.output_height;
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    if (!read_rows(d, out)) return std::unexpected(invalid(d.why));
    return out;
}

}  // namespace quorvanta::imaging
