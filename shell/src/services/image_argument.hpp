#pragma once
// An image as another service's argument (a menu item's icon, a tray icon):
//   a number   the resource id of an Image of the calling document;
//   an array   encoded bytes (PNG, JPEG or ICO), as a Uint8Array reaches JSON;
//   an object  {rgba, width, height}: straight RGBA bytes as an array, and the size;
//   a string   the absolute path of an image file of at most 1 MiB, read and
//              decoded on the calling thread (icons are small: a larger file is
//              made an Image with Image.fromPath first, whose read is off the
//              main thread, and passed by its id).
// Main thread, as the resource table is. Failures are the texts pages see.
#include "bridge/command_call.hpp"
#include "services/page_resources.hpp"

#include <casement/pixels.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quorvanta::services {

inline constexpr std::size_t max_image_argument_file_bytes = std::size_t(1) << 20;

// `command` and `key` name the argument in a type failure:
//   invalid args `{key}` for command `{command}`: invalid type: …, expected an image …
// An unknown id fails with "resource not found: {rid}", a decoder with its own text.
std::expected<casement::SharedPixels, std::string> image_argument(const bridge::CommandCall& call,
                                                                  PageResources& resources, const bridge::Json& value,
                                                                  std::string_view command, std::string_view key);

}  // namespace quorvanta::services
