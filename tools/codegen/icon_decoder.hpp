#pragma once
// Reads the bundle icons: decodes PNGs to RGBA and checks the structure of the
// .ico and .icns containers, so a broken icon fails the build, not a package.
#include "codegen_common.hpp"
#include "config_reader.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::codegen {

struct RgbaImage {
    std::vector<std::uint8_t> rgba;  // 8 bits per channel, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct IcoEntry {
    std::uint32_t width = 0;  // 256 where the directory stores 0
    std::uint32_t height = 0;
    bool png = false;
};

std::expected<RgbaImage, std::string> decode_png(std::string_view bytes);
std::expected<std::vector<IcoEntry>, std::string> read_ico_directory(std::string_view bytes);
std::expected<void, std::string> check_icns(std::string_view bytes);

struct IconSet {
    std::optional<RgbaImage> window_icon;       // the first 32x32 PNG of the list
    std::vector<RgbaImage> large_window_icons;  // square PNGs of at least 128x128, one per size, smallest first
    std::optional<std::filesystem::path> ico;   // the first .ico of the list
};

// Reads and checks every icon of bundle.icon, adding each to inputs.
GenResult<IconSet> load_icons(const ConfigModel& model, Inputs& inputs);

}  // namespace quorvanta::codegen
