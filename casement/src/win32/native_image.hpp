#pragma once
// Pixels as Win32 images: a menu entry's bitmap and a notification-area
// icon, each made at the small-icon size the desktop draws them at.
#include "win32/user_handles.hpp"

#include <casement/pixels.hpp>

#include <windows.h>

namespace casement::win32 {

// The side of a small icon (SM_CXSMICON) at the DPI: 16 pixels at 100 %.
UINT small_icon_side(UINT dpi);

// A 32-bit top-down DIB section with premultiplied alpha, as a menu draws
// hbmpItem alpha-blended, at most `side` pixels a side; null when the pixels
// are not well formed.
UniqueBitmap menu_bitmap(const Pixels& pixels, UINT side);

// An icon with straight alpha and an empty mask, at most `side` pixels a
// side; null when the pixels are not well formed.
UniqueIcon icon_of(const Pixels& pixels, UINT side);

}  // namespace casement::win32
