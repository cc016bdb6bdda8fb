#include "win32/native_image.hpp"

#include "bgra_pixels.hpp"
#include "win32/system_lookup.hpp"

#include <cstring>
#include <vector>

namespace casement::win32 {

namespace {

// A top-down 32-bit DIB section holding the BGRA bytes.
UniqueBitmap dib_section(const Pixels& pixels, Alpha alpha) {
    const auto bgra = bgra_of(pixels, alpha);
    if (bgra.empty()) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(pixels.width);
    info.bmiHeader.biHeight = -static_cast<LONG>(pixels.height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || !bits) return nullptr;
    std::memcpy(bits, bgra.data(), bgra.size());
    return bitmap;
}

}  // namespace

UINT small_icon_side(UINT dpi) {
    using ForDpi = int(WINAPI*)(int, UINT);
    static const auto for_dpi = find_function<ForDpi>(system_module(L"user32.dll"), "GetSystemMetricsForDpi");
    const int side = for_dpi ? for_dpi(SM_CXSMICON, dpi) : ::GetSystemMetrics(SM_CXSMICON);
    return side > 0 ? static_cast<UINT>(side) : 16;
}

UniqueBitmap menu_bitmap(const Pixels& pixels, UINT side) {
    return dib_section(fitted_within(pixels, side), Alpha::premultiplied);
}

UniqueIcon icon_of(const Pixels& pixels, UINT side) {
    const Pixels fitted = fitted_within(pixels, side);
    auto colour = dib_section(fitted, Alpha::straight);
    if (!colour) return nullptr;
    // An empty AND mask: the alpha decides. Mask rows are padded to 16 bits.
    const std::vector<std::uint8_t> mask_bits(std::size_t{(fitted.width + 15) / 16} * 2 * fitted.height, 0);
    UniqueBitmap mask(::CreateBitmap(static_cast<int>(fitted.width), static_cast<int>(fitted.height), 1, 1,
                                     mask_bits.data()));
    if (!mask) return nullptr;
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = colour.get();
    // The icon keeps copies of both bitmaps.
    return UniqueIcon(::CreateIconIndirect(&info));
}

}  // namespace casement::win32
