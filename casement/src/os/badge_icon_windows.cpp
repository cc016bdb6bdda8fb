#include "os/badge_icon_windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace casement::os {

namespace {

// A red that reads as "unread" on light and dark taskbars, with white text.
constexpr std::uint32_t circle_rgb = 0xD32F2F;
constexpr std::uint32_t text_rgb = 0xFFFFFF;
// A mark is a dot, smaller than a count's circle, in the middle.
constexpr double mark_radius = 0.3125;
// The widest text that stays inside the circle, as a share of its diameter.
constexpr double text_width = 0.86;

struct DcDeleter {
    void operator()(HDC dc) const { ::DeleteDC(dc); }
};
struct GdiObjectDeleter {
    void operator()(HGDIOBJ object) const { ::DeleteObject(object); }
};
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;
using UniqueGdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiObjectDeleter>;

// Puts the previous object back, so that what was selected can be deleted.
class Selection {
public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~Selection() { ::SelectObject(dc_, previous_); }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A 32-bit top-down DIB section: its bits are the pixels, rows without padding.
struct Canvas {
    UniqueGdiObject bitmap;
    std::uint32_t* bits = nullptr;
};

std::optional<Canvas> make_canvas(int size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueGdiObject bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return std::nullopt;
    std::memset(bits, 0, static_cast<std::size_t>(size) * size * 4);
    return Canvas{std::move(bitmap), static_cast<std::uint32_t*>(bits)};
}

// How much of the pixel the disc covers, 0 to 255, from 4 × 4 samples.
std::uint32_t disc_coverage(int x, int y, double centre, double radius) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double dx = x + (sx + 0.5) / 4 - centre, dy = y + (sy + 0.5) / 4 - centre;
            if (dx * dx + dy * dy <= radius * radius) ++inside;
        }
    return static_cast<std::uint32_t>((inside * 255 + 8) / 16);
}

UniqueGdiObject badge_font(int height) {
    return UniqueGdiObject(::CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                                         DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
}

// The text's coverage per pixel, 0 to 255: drawn white on black with
// greyscale smoothing (GDI keeps no alpha of its own), as large as fits.
std::vector<std::uint32_t> text_coverage(const std::wstring& text, int size) {
    std::vector<std::uint32_t> coverage(static_cast<std::size_t>(size) * size, 0);
    auto canvas = make_canvas(size);
    UniqueDc dc(::CreateCompatibleDC(nullptr));
    if (!canvas || !dc) return coverage;
    Selection bitmap(dc.get(), canvas->bitmap.get());
    UniqueGdiObject font;
    for (int height = std::max(1, static_cast<int>(std::lround(size * 0.8))); height >= 1; --height) {
        font = badge_font(height);
        if (!font) return coverage;
        Selection trial(dc.get(), font.get());
        SIZE extent{};
        if (::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent) &&
            extent.cx <= size * text_width)
            break;
    }
    Selection chosen(dc.get(), font.get());
    ::SetBkMode(dc.get(), TRANSPARENT);
    ::SetTextColor(dc.get(), RGB(255, 255, 255));
    RECT area{0, 0, size, size};
    ::DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::GdiFlush();
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        const std::uint32_t pixel = canvas->bits[i];
        coverage[i] = std::max({pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF});
    }
    return coverage;
}

std::uint32_t mix(std::uint32_t from, std::uint32_t to, std::uint32_t amount) {
    std::uint32_t mixed = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
        mixed |= ((a * (255 - amount) + b * amount + 127) / 255) << shift;
    }
    return mixed;
}

}  // namespace

std::wstring badge_text(std::uint64_t count) { return count > 99 ? L"99+" : std::to_wstring(count); }

std::wstring badge_description(const Badge& badge) {
    switch (badge.kind) {
        case Badge::Kind::count: return std::to_wstring(badge.count) + L" unread";
        case Badge::Kind::mark: return L"new activity";
        case Badge::Kind::none: break;
    }
    return {};
}

BadgePixels draw_badge(const Badge& badge, int size) {
    BadgePixels pixels{size, std::vector<std::uint32_t>(static_cast<std::size_t>(size) * size, 0)};
    if (badge.kind == Badge::Kind::none || size <= 0) return pixels;
    const double centre = size / 2.0;
    const double radius = badge.kind == Badge::Kind::mark ? size * mark_radius : size / 2.0;
    std::vector<std::uint32_t> text;
    if (badge.kind == Badge::Kind::count) text = text_coverage(badge_text(badge.count), size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * size + x;
            const std::uint32_t alpha = disc_coverage(x, y, centre, radius);
            if (alpha == 0) continue;
            const std::uint32_t colour = text.empty() ? circle_rgb : mix(circle_rgb, text_rgb, text[i]);
            pixels.argb[i] = alpha << 24 | colour;
        }
    return pixels;
}

UniqueIcon icon_from_pixels(const BadgePixels& pixels) {
    if (pixels.size <= 0 || pixels.argb.size() != static_cast<std::size_t>(pixels.size) * pixels.size) return nullptr;
    auto colour = make_canvas(pixels.size);
    if (!colour) return nullptr;
    // Straight alpha in BGRA order, as 32-bit icon bits are.
    std::memcpy(colour->bits, pixels.argb.data(), pixels.argb.size() * 4);
    // An empty AND mask: the alpha decides. Mask rows are padded to 16 bits.
    const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((pixels.size + 15) / 16) * 2 * pixels.size, 0);
    UniqueGdiObject mask(::CreateBitmap(pixels.size, pixels.size, 1, 1, mask_bits.data()));
    if (!mask) return nullptr;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = static_cast<HBITMAP>(mask.get());
    info.hbmColor = static_cast<HBITMAP>(colour->bitmap.get());
    // The icon keeps copies of both bitmaps.
    return UniqueIcon(::CreateIconIndirect(&info));
}

}  // namespace casement::os
