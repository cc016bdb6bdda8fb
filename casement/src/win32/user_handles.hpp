#pragma once
// Owners of the USER and GDI handles that menus and icons are made of.
#include <windows.h>

#include <memory>
#include <type_traits>

namespace casement::win32 {

struct MenuDeleter {
    // Destroys the menu's submenus with it.
    void operator()(HMENU menu) const { ::DestroyMenu(menu); }
};
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDeleter>;

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const { ::DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

struct IconDeleter {
    void operator()(HICON icon) const { ::DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct AcceleratorTableDeleter {
    void operator()(HACCEL table) const { ::DestroyAcceleratorTable(table); }
};
using UniqueAcceleratorTable = std::unique_ptr<std::remove_pointer_t<HACCEL>, AcceleratorTableDeleter>;

}  // namespace casement::win32
