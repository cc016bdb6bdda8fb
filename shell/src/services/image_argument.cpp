#include "services/image_argument.hpp"

#include "bridge/args.hpp"
#include "imaging/image_bounds.hpp"
#include "imaging/image_decoder.hpp"
#include "services/image_input.hpp"
#include "services/image_resource.hpp"

#include <fmt/format.h>

namespace quorvanta::services {
namespace {

constexpr std::string_view expected_image =
    "an image (an Image's resource id, encoded bytes, {rgba, width, height} or a file path)";

std::expected<casement::SharedPixels, std::string> decoded(std::expected<casement::Pixels, std::string> pixels) {
    if (!pixels) return std::unexpected(pixels.error());
    return std::make_shared<const casement::Pixels>(std::move(*pixels));
}

}  // namespace

std::expected<casement::SharedPixels, std::string> image_argument(const bridge::CommandCall& call,
                                                                  PageResources& resources, const bridge::Json& value,
                                                                  std::string_view command, std::string_view key) {
    const auto invalid = [&](std::string cause) { return std::unexpected(bridge::args::invalid_args(key, command, cause)); };
    if (const auto rid = whole_number(value); rid && *rid <= UINT32_MAX) {
        auto image = resources.get<ImageResource>(call, static_cast<ResourceId>(*rid));
        if (!image) return std::unexpected(image.error());
        return (*image)->pixels();
    }
    if (value.is_array()) {
        auto bytes = byte_array(value, imaging::max_encoded_bytes);
        if (!bytes) return invalid(bytes.error());
        return decoded(imaging::decode_image(*bytes));
    }
    if (value.is_object()) {
        const auto rgba = value.find("rgba");
        const auto width = value.find("width");
        const auto height = value.find("height");
        if (rgba == value.end() || width == value.end() || height == value.end() || !whole_number(*width) ||
            !whole_number(*height))
            return invalid(fmt::format("invalid type: map, expected {}", expected_image));
        auto bytes = byte_array(*rgba, imaging::max_pixel_bytes);
        if (!bytes) return invalid(bytes.error());
        return decoded(pixels_from_rgba(std::move(*bytes), *whole_number(*width), *whole_number(*height)));
    }
    if (value.is_string()) {
        auto bytes = read_image_file(value.get<std::string>(), max_image_argument_file_bytes);
        if (!bytes) return std::unexpected(bytes.error());
        return decoded(imaging::decode_image(*bytes));
    }
    return invalid(fmt::format("invalid type: {}, expected {}", bridge::args::describe_unexpected(value), expected_image));
}

}  // namespace quorvanta::services
