#include "services/image_input.hpp"

#include "imaging/image_bounds.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace quorvanta::services {

std::optional<std::uint64_t> whole_number(const bridge::Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

std::expected<casement::Pixels, std::string> pixels_from_rgba(bridge::Bytes rgba, std::uint64_t width,
                                                               std::uint64_t height) {
    if (auto ok = imaging::check_declared_size(width, height); !ok) return std::unexpected(ok.error());
    if (rgba.size() != width * height * 4)
        return std::unexpected(fmt::format("the RGBA data is {} bytes: a {} x {} image has {}", rgba.size(), width,
                                           height, width * height * 4));
    casement::Pixels pixels;
    pixels.width = static_cast<std::uint32_t>(width);
    pixels.height = static_cast<std::uint32_t>(height);
    pixels.rgba = std::move(rgba);
    return pixels;
}

std::expected<bridge::Bytes, std::string> byte_array(const bridge::Json& value, std::size_t max_bytes) {
    if (!value.is_array()) return std::unexpected(std::string("expected an array of bytes"));
    if (value.size() > max_bytes) return std::unexpected(fmt::format("more than {} bytes", max_bytes));
    bridge::Bytes bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        const auto byte = whole_number(element);
        if (!byte || *byte > 255) return std::unexpected(fmt::format("expected a byte (0 to 255), found {}", element.dump()));
        bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return bytes;
}

std::expected<bridge::Bytes, std::string> read_image_file(const std::string& path, std::size_t max_bytes) {
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    if (!file.is_absolute()) return std::unexpected(fmt::format("the image path is not absolute: {}", path));
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return std::unexpected(error ? fmt::format("cannot read {}: {}", path, error.message())
                                     : fmt::format("cannot read {}: not a file", path));
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::unexpected(fmt::format("cannot read {}: {}", path, error.message()));
    if (size > max_bytes) return std::unexpected(fmt::format("{} is {} bytes: an image file may have at most {}", path, size, max_bytes));
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot read {}: it cannot be opened", path));
    // One byte more than allowed tells a file that grew meanwhile.
    bridge::Bytes bytes(static_cast<std::size_t>(size) + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return std::unexpected(fmt::format("cannot read {}: a read failed", path));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > max_bytes) return std::unexpected(fmt::format("{} grew past {} bytes while it was read", path, max_bytes));
    return bytes;
}

}  // namespace quorvanta::services
