#pragma once
// Content types from leading signature bytes: the common binary formats and
// HTML, XML and shell-script text. Text without a signature is not guessed.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvanta::assets {

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

}  // namespace quorvanta::assets
