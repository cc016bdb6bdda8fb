#include "win32/native_menu.hpp"

#include "accelerator_text.hpp"
#include "bgra_pixels.hpp"
#include "utf16_cut.hpp"
#include "win32/menu_accelerators.hpp"
#include "win32/native_image.hpp"

#include <casement/process_info.hpp>
#include <casement/utf8.hpp>
#include <casement/win32/wide_text.hpp>

namespace casement::win32 {

namespace {

// Images take the check mark's place, so a checked entry shows its check.
void popup_style(HMENU menu) {
    MENUINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = MIM_STYLE;
    info.dwStyle = MNS_CHECKORBMP;
    ::SetMenuInfo(menu, &info);
}

}  // namespace

std::wstring menu_item_text(std::string_view text, const std::optional<std::string>& chord) {
    std::string plain = utf8_lossy(text);
    // A tab would start the chord's column; other controls show as boxes.
    for (char& c : plain)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    const auto wide = to_wide(cut_to_utf16_units(plain, max_label_units)).value_or(L"");
    std::wstring shown;
    shown.reserve(wide.size() + 16);
    for (wchar_t c : wide) {
        if (c == L'&') shown += L'&';
        shown += c;
    }
    if (chord) shown += L'\t' + to_wide(*chord).value_or(L"");
    return shown;
}

class MenuBuilder {
public:
    MenuBuilder(NativeMenu& menu, UINT icon_side) : menu_(menu), icon_side_(icon_side) {}

    Result<void> fill(HMENU target, const std::vector<MenuEntry>& entries, std::size_t depth, bool bar,
                      bool reachable) {
        if (depth > NativeMenu::max_depth)
            return fail("the menu is nested more than " + std::to_string(NativeMenu::max_depth) + " deep");
        UINT position = 0;
        for (const auto& entry : entries) {
            if (++count_ > NativeMenu::max_entries)
                return fail("the menu has more than " + std::to_string(NativeMenu::max_entries) + " entries");
            if (entry.kind == MenuEntryKind::separator && bar) continue;
            if (auto added = add(target, position, entry, depth, reachable); !added) return added;
            ++position;
        }
        return {};
    }

private:
    Result<void> add(HMENU target, UINT position, const MenuEntry& entry, std::size_t depth, bool reachable) {
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        if (entry.kind == MenuEntryKind::separator) {
            item.fMask = MIIM_FTYPE;
            item.fType = MFT_SEPARATOR;
            return insert(target, position, item);
        }
        item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        item.fType = MFT_STRING;
        item.fState = (entry.enabled ? 0u : MFS_DISABLED) |
                      (entry.kind == MenuEntryKind::check && entry.checked ? MFS_CHECKED : 0u);
        std::optional<std::string> chord;
        UniqueMenu submenu;
        if (entry.kind == MenuEntryKind::submenu) {
            submenu.reset(::CreatePopupMenu());
            if (!submenu) return fail("cannot make a submenu: " + os::describe_last_os_error());
            popup_style(submenu.get());
            if (auto filled = fill(submenu.get(), entry.children, depth + 1, false, reachable && entry.enabled);
                !filled)
                return filled;
            item.fMask |= MIIM_SUBMENU;
            item.hSubMenu = submenu.get();
        } else {
            const auto id = static_cast<WORD>(menu_.first_id_ + menu_.tags_.size());
            menu_.tags_.push_back(entry.tag);
            item.fMask |= MIIM_ID;
            item.wID = id;
            chord = chord_of(entry, id, reachable);
        }
        if (entry.icon)
            if (auto image = menu_bitmap(*entry.icon, icon_side_)) {
                item.fMask |= MIIM_BITMAP;
                item.hbmpItem = image.get();
                menu_.images_.push_back(std::move(image));
            }
        std::wstring text = menu_item_text(entry.text, chord);
        item.dwTypeData = text.data();
        if (auto inserted = insert(target, position, item); !inserted) return inserted;
        (void)submenu.release();  // the parent menu destroys it now
        return {};
    }

    // The chord's text when it works: in the window's table, or shown only
    // for a key the engine handles itself.
    std::optional<std::string> chord_of(const MenuEntry& entry, WORD id, bool reachable) {
        if (!entry.accelerator) return std::nullopt;
        if (entry.accelerator_shown_only) return accelerator_text(*entry.accelerator);
        auto entries = accels_of(*entry.accelerator, id);
        if (entries.empty()) return std::nullopt;
        if (entry.enabled && reachable)
            menu_.accelerators_.insert(menu_.accelerators_.end(), entries.begin(), entries.end());
        return accelerator_text(*entry.accelerator);
    }

    static Result<void> insert(HMENU target, UINT position, const MENUITEMINFOW& item) {
        if (!::InsertMenuItemW(target, position, TRUE, &item))
            return fail("cannot add a menu entry: " + os::describe_last_os_error());
        return {};
    }

    NativeMenu& menu_;
    UINT icon_side_;
    std::size_t count_ = 0;
};

Result<NativeMenu> NativeMenu::build(const MenuTree& tree, Form form, WORD first_id, UINT icon_side) {
    NativeMenu menu;
    menu.first_id_ = first_id;
    const bool bar = form == Form::bar;
    menu.menu_.reset(bar ? ::CreateMenu() : ::CreatePopupMenu());
    if (!menu.menu_) return fail("cannot make a menu: " + os::describe_last_os_error());
    if (!bar) popup_style(menu.handle());
    MenuBuilder builder(menu, icon_side);
    if (auto filled = builder.fill(menu.handle(), tree.entries, 1, bar, true); !filled)
        return std::unexpected(filled.error());
    return menu;
}

std::optional<std::uint64_t> NativeMenu::tag_of(UINT command) const {
    if (command < first_id_ || command - first_id_ >= tags_.size()) return std::nullopt;
    return tags_[command - first_id_];
}

}  // namespace casement::win32
