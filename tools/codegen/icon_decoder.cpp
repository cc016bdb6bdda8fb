#include "icon_decoder.hpp"

#include "imaging/byte_view.hpp"
#include "imaging/ico_decoder.hpp"
#include "imaging/png_decoder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace quorvanta::codegen {
namespace {

std::uint32_t be32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// Only the file's extension is lowered, so ext must be given in lower case and with its dot.
bool ends_with_ci(const std::filesystem::path& p, std::string_view ext) {
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return e == ext;
}

}  // namespace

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
            auto image = imaging::decode_png(imaging::byte_view(*bytes));
            if (!image) return fail("cannot be decoded: " + image.error());
            if (!set.window_icon && image->width == 32 && image->height == 32) {
                set.window_icon = std::move(*image);
            } else if (image->width == image->height && image->width >= min_large_icon) {
                auto& large = set.large_window_icons;
                auto same = [&](const RgbaImage& other) { return other.width == image->width; };
                if (std::none_of(large.begin(), large.end(), same)) large.push_back(std::move(*image));
            }
        } else if (ends_with_ci(path, ".ico")) {
            auto ico = imaging::decode_ico(imaging::byte_view(*bytes));
            if (!ico) return fail("cannot be decoded: " + ico.error());
            if (!set.ico) set.ico = path;
        } else if (ends_with_ci(path, ".icns")) {
            if (auto ok = check_icns(*bytes); !ok) return fail(ok.error());
        } else {
            return fail("has an unsupported format (expected .png, .ico or .icns)");
        }
    }
    std::sort(set.large_window_icons.begin(), set.large_window_icons.end(),
              [](const RgbaImage& a, const RgbaImage& b) { return a.width < b.width; });
    return set;
}

}  // namespace quorvanta::codegen
