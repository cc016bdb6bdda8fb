#pragma once
// The forms in which a page hands an image over, checked and bounded: raw
// RGBA with its size, encoded bytes as a JSON array, a file.
#include "bridge/command_call.hpp"

#include <casement/pixels.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::services {

// A whole number of zero or more, whether JSON text gave it (unsigned) or C++ made it.
std::optional<std::uint64_t> whole_number(const bridge::Json& value);

// Straight RGBA, 4 × width × height bytes, within the decoders' size bounds.
std::expected<casement::Pixels, std::string> pixels_from_rgba(bridge::Bytes rgba, std::uint64_t width,
                                                               std::uint64_t height);

// A JSON array of whole numbers 0 to 255 (how a Uint8Array reaches JSON), at
// most `max_bytes` long. The failure is the cause only, for an argument text.
std::expected<bridge::Bytes, std::string> byte_array(const bridge::Json& value, std::size_t max_bytes);

// A regular file's whole content, at most `max_bytes`. `path` is UTF-8 and absolute.
std::expected<bridge::Bytes, std::string> read_image_file(const std::string& path, std::size_t max_bytes);

}  // namespace quorvanta::services
