#pragma once
// Reads the bundle icons: decodes PNGs and .ico files to RGBA (the program's
// own decoders) and checks the structure of .icns containers, so a broken icon
// fails the build, not a package.
#include "codegen_common.hpp"
#include "config_reader.hpp"

#include <casement/pixels.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::codegen {

using RgbaImage = casement::Pixels;

std::expected<void, std::string> check_icns(std::string_view bytes);

struct IconSet {
    std::optional<RgbaImage> window_icon;       // the first 32x32 PNG of the list
    std::vector<RgbaImage> large_window_icons;  // square PNGs of at least 128x128, one per size, smallest first
    std::optional<std::filesystem::path> ico;   // the first .ico of the list
};

// Reads and checks every icon of bundle.icon, adding each to inputs.
GenResult<IconSet> load_icons(const ConfigModel& model, Inputs& inputs);

}  // namespace quorvanta::codegen
