#pragma once
// A MenuTree as a Win32 menu: a menu bar (SetMenu) or a popup
// (TrackPopupMenuEx), owning its submenus and images. Every item and check
// entry gets a command id that stands for its tag; its chord, when it has
// one, is shown after a tab and kept for the window's accelerator table.
#include "win32/user_handles.hpp"

#include <casement/error.hpp>
#include <casement/menu.hpp>

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement::win32 {

// An entry's text as a menu shows it: no mnemonics ("&" is written "&&"),
// control characters as spaces, at most max_label_units UTF-16 units, then a
// tab and the chord's text when there is one.
inline constexpr std::size_t max_label_units = 256;
std::wstring menu_item_text(std::string_view text, const std::optional<std::string>& chord);

class NativeMenu {
public:
    enum class Form { bar, popup };
    // A page's menu is bounded; command ids are 16 bits (WM_COMMAND), and a
    // window's menus alternate between two ranges of ids (window_menu.hpp).
    static constexpr std::size_t max_entries = 4000;
    static constexpr std::size_t max_depth = 16;

    // Command ids from first_id on, in the tree's order; images at most
    // icon_side pixels a side. A bar shows no separators at its top.
    static Result<NativeMenu> build(const MenuTree& tree, Form form, WORD first_id, UINT icon_side);

    HMENU handle() const { return menu_.get(); }
    // The tag of the entry with this command id.
    std::optional<std::uint64_t> tag_of(UINT command) const;
    // The table entries of the chords that choose an entry: enabled ones,
    // under enabled submenus, not shown only.
    const std::vector<ACCEL>& accelerators() const { return accelerators_; }

private:
    friend class MenuBuilder;
    NativeMenu() = default;

    UniqueMenu menu_;
    std::vector<UniqueBitmap> images_;
    WORD first_id_ = 1;
    std::vector<std::uint64_t> tags_;  // by command id less first_id_
    std::vector<ACCEL> accelerators_;
};

}  // namespace casement::win32
