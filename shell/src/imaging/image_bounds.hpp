#pragma once
// What a decoder accepts: a page hands these images in, so each has a bound
// checked before any pixel buffer exists.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

namespace quorvanta::imaging {

// Encoded bytes, whatever the format.
inline constexpr std::size_t max_encoded_bytes = std::size_t(64) << 20;
inline constexpr std::uint32_t max_side = 16384;
// Of decoded RGBA: 64 Mi pixels, 8192 × 8192 for a square.
inline constexpr std::uint64_t max_pixel_bytes = std::uint64_t(256) << 20;

// What one decode may make; a caller may ask for less (the fuzz target does,
// so that many decodes in a row stay within its memory).
struct DecodeLimits {
    std::uint64_t max_pixel_bytes = imaging::max_pixel_bytes;
};

// Whether an image of the size a header declares may be decoded.
std::expected<void, std::string> check_declared_size(std::uint64_t width, std::uint64_t height,
                                                     const DecodeLimits& limits = {});

// Whether this many encoded bytes may be read at all.
std::expected<void, std::string> check_encoded_size(std::uint64_t bytes);

}  // namespace quorvanta::imaging
