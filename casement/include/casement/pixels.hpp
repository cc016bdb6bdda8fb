#pragma once
// An image as the native side hands it to the desktop: straight (not
// premultiplied) RGBA, 8 bits a channel, rows top to bottom, no padding.
#include <cstdint>
#include <memory>
#include <vector>

namespace casement {

struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // 4 × width × height bytes
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

// Images are shared, never copied, between the menus and icons that show them.
using SharedPixels = std::shared_ptr<const Pixels>;

}  // namespace casement
