#pragma once
// The badge as the taskbar shows it over the program's button: a small
// overlay icon, a filled circle with the count ("99+" above 99) or a plain
// dot for a mark, and a text that screen readers say instead.
#include "os/launcher_badge.hpp"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace casement::os {

// What the circle says: the count up to 99, "99+" above.
std::wstring badge_text(std::uint64_t count);

// The overlay's accessible description: "3 unread", "new activity" for a
// mark, empty for none.
std::wstring badge_description(const Badge& badge);

// Square pixels, rows top to bottom, each 0xAARRGGBB with straight alpha.
struct BadgePixels {
    int size = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * size + x]; }
};

// The badge drawn at `size` pixels (text with GDI); none is fully transparent.
BadgePixels draw_badge(const Badge& badge, int size);

struct IconDeleter {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// An icon of the pixels, its alpha deciding what shows; null on failure.
UniqueIcon icon_from_pixels(const BadgePixels& pixels);

}  // namespace casement::os
