#pragma once
// Encoded images often arrive as text buffers (a file read into a string).
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvanta::imaging {

inline std::span<const std::uint8_t> byte_view(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace quorvanta::imaging
