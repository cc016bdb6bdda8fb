/*
 * Turns a size into success or a message that the caller can hand on as it stands. Only numbers
 * are compared, so both checks can run before anything is allocated, and a value equal to its
 * bound passes.
 */
#include "imaging/image_bounds.hpp"

#include <fmt/format.h>

namespace quorvanta::imaging {

std::expected<void, std::string> check_declared_size(std::uint64_t width, std::uint64_t height,
                                                     const DecodeLimits& limits) {
    // Under the default limits 16384 x 4096 makes exactly 256 MiB and passes; 16384 x 4097 is
    // refused though each side is in range.
    if (width == 0 || height == 0) return std::unexpected(fmt::format("the image is {} x {} pixels: it is empty", width, height));
    // The product is formed only once both sides are small.
    if (width > max_side || height > max_side || width * height * 4 > limits.max_pixel_bytes)
        return std::unexpected(fmt::format("the image is {} x {} pixels: at most {} a side and {} MiB of pixels", width,
                                           height, max_side, limits.max_pixel_bytes >> 20));
    return {};
}

std::expected<void, std::string> check_encoded_size(std::uint64_t bytes) {
    if (bytes > max_encoded_bytes)
        return std::unexpected(
            fmt::format("the image data is {} bytes: at most {} MiB", bytes, max_encoded_bytes >> 20));
    return {};
}

}  // namespace quorvanta::imaging
