/*
 * Loads the icons named by the configuration, picks the ones the program and its resources need,
 * and refuses any file that cannot be used. load_icons walks the list once and sends each file by
 * extension to decode_png, read_ico_directory or check_icns. PNGs are fully decoded, while the two
 * container formats only have their structure checked. Those three return bare problem texts
 * starting with a verb, which load_icons completes with the icon's path and its index in the list.
 */
#include "icon_decoder.hpp"

#include <fmt/format.h>
#include <png.h>

#include <algorithm>
#include <cstring>

namespace quorvanta::codegen {
namespace {

// Neither this nor the two readers below check bounds, so callers must first make sure the bytes
// exist. The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended.
std::uint32_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8;
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
std::uint32_t be32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

constexpr std::string_view png_signature("\x89PNG\r\n\x1a\n", 8);

// Only the file's extension is lowered, so ext must be given in lower case and with its dot.
bool ends_with_ci(const std::filesystem::path& p, std::string_view ext) {
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e == ext;
}

}  // namespace

std::expected<RgbaImage, std::string> decode_png(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        std::string why = image.message;
        png_image_free(&image);
        return std::unexpected(fmt::format("is not a valid PNG: {}", why));
    }
    // The format must be set before the buffer is sized, because PNG_IMAGE_SIZE depends on it: a
    // 32x32 image needs 32 * 32 * 4 = 4096 bytes. libpng converts whatever the file holds to this
    // layout.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, matching the size reserved above.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return std::unexpected(fmt::format("is not a valid PNG: {}", why));
    }
    return out;
}

std::expected<std::vector<IcoEntry>, std::string> read_ico_directory(std::string_view b) {
    if (b.size() < 6 || le16(b, 0) != 0 || le16(b, 2) != 1) return std::unexpected("is not a valid .ico file");
    const std::uint32_t count = le16(b, 4);
    if (count == 0) return std::unexpected("is an .ico file without images");
    // The whole directory must be present before the loop reads it: three images need 6 + 16 * 3 =
    // 54 bytes.
    if (b.size() < 6 + 16 * std::size_t{count}) return std::unexpected("is a truncated .ico file");
    std::vector<IcoEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * std::size_t{i};
        const std::uint32_t size = le32(b, at + 8);
        const std::uint32_t offset = le32(b, at + 12);
        // Testing offset first keeps the subtraction from wrapping. In a 100-byte file, an image
        // at offset 90 with size 20 is refused because only 10 bytes remain.
        if (size == 0 || offset > b.size() || size > b.size() - offset)
            return std::unexpected(fmt::format("is a truncated .ico file (image {})", i));
        IcoEntry e;
        // The directory has one byte per dimension, so 256 is stored as 0.
        e.width = static_cast<std::uint8_t>(b[at]) ? static_cast<std::uint8_t>(b[at]) : 256;
        e.height = static_cast<std::uint8_t>(b[at + 1]) ? static_cast<std::uint8_t>(b[at + 1]) : 256;
        e.png = b.substr(offset, size).starts_with(png_signature);
        entries.push_back(e);
    }
    return entries;
}

std::expected<void, std::string> check_icns(std::string_view b) {
    if (b.size() < 8 || b.substr(0, 4) != "icns") return std::unexpected("is not a valid .icns file");
    if (be32(b, 4) != b.size()) return std::unexpected("is a truncated .icns file");
    std::size_t at = 8;
    while (at < b.size()) {
        if (b.size() - at < 8) return std::unexpected("is a truncated .icns file");
        const std::uint32_t length = be32(b, at + 4);
        // A block's length counts its own 8-byte header. Refusing smaller values also guarantees
        // that the loop advances, since a length of 0 would keep it in place forever.
        if (length < 8 || length > b.size() - at) return std::unexpected("is a truncated .icns file");
        at += length;
    }
    return {};
}

namespace {
// Docks draw icons at 48 to 128 pixels and more; smaller ones would be blurred up.
constexpr std::uint32_t min_large_icon = 128;
}  // namespace

GenResult<IconSet> load_icons(const ConfigModel& model, Inputs& inputs) {
    IconSet set;
    for (std::size_t i = 0; i < model.icon_files.size(); ++i) {
        const auto& path = model.icon_files[i];
        auto fail = [&](std::string problem) {
            return std::unexpected(GenError{model.file.string(), fmt::format("bundle.icon[{}]", i),
                                            fmt::format("icon `{}` {}", path.string(), problem)});
        };
        inputs.add(path);
        auto bytes = read_file(path);
        if (!bytes) return fail(bytes.error());
        if (ends_with_ci(path, ".png")) {
            auto image = decode_png(*bytes);
            if (!image) return fail(image.error());
            // Only the first 32x32 PNG is taken here. A second one falls through to the next test,
            // fails the minimum size and is dropped, as are other small or non-square PNGs, though
            // all of them must still decode.
            if (!set.window_icon && image->width == 32 && image->height == 32) {
                set.window_icon = std::move(*image);
            } else if (image->width == image->height && image->width >= min_large_icon) {
                auto& large = set.large_window_icons;
                auto same = [&](const RgbaImage& other) { return other.width == image->width; };
                // The first PNG of each width wins. The test runs before the move because same
                // reads the width from image.
                if (std::none_of(large.begin(), large.end(), same)) large.push_back(std::move(*image));
            }
        } else if (ends_with_ci(path, ".ico")) {
            auto entries = read_ico_directory(*bytes);
            if (!entries) return fail(entries.error());
            // Later .ico files are still checked, but only the first path is remembered.
            if (!set.ico) set.ico = path;
        } else if (ends_with_ci(path, ".icns")) {
            if (auto ok = check_icns(*bytes); !ok) return fail(ok.error());
        } else {
            return fail("has an unsupported format (expected .png, .ico or .icns)");
        }
    }
    // Sorted at the end because the configuration may list sizes in any order; widths are unique
    // by now, so the result is fully determined.
    std::sort(set.large_window_icons.begin(), set.large_window_icons.end(),
              [](const RgbaImage& a, const RgbaImage& b) { return a.width < b.width; });
    return set;
}

}  // namespace quorvanta::codegen
