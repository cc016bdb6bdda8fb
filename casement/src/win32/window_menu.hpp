#pragma once
// A window's own menu: its bar (SetMenu, the client area kept at its size),
// its choices (WM_COMMAND) and its chords, both in the message loop
// (TranslateAcceleratorW) and as the engine reports them, since WebView2
// keeps the keyboard focus in a window of its own process.
#include "win32/menu_accelerators.hpp"
#include "win32/native_menu.hpp"
#include "win32/native_window.hpp"

#include <casement/error.hpp>
#include <casement/menu.hpp>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace casement::win32 {

class WindowMenu {
public:
    using Chosen = std::function<void(std::uint64_t tag)>;

    // The window outlives this object and hands it its messages (on_message).
    explicit WindowMenu(NativeWindow& window) : window_(window) {}
    // The window lets go of the bar.
    ~WindowMenu();
    WindowMenu(const WindowMenu&) = delete;
    WindowMenu& operator=(const WindowMenu&) = delete;

    // Main thread. The bar (none: no bar) and who hears its choices. While a
    // menu of the window's is open the change waits until it has closed; a
    // tree that cannot be made leaves the bar as it was.
    Result<void> set(std::optional<MenuTree> tree, Chosen on_chosen);

    // Loop thread, before the message is dispatched: true when it was one of
    // the bar's chords for this window or a window inside it, then chosen.
    bool translate(MSG& message) const;
    // A key down the engine reports, with the modifiers held (modifier_flags):
    // true when it is one of the bar's chords, which is then chosen once the
    // engine's event has returned.
    bool key_pressed(WORD virtual_key, BYTE modifiers) const;
    // The window's messages before its own handling; a value ends one there.
    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);

    // The bar now, null for none.
    HMENU bar() const { return menu_ ? menu_->handle() : nullptr; }

private:
    Result<void> apply(std::optional<MenuTree> tree, Chosen on_chosen);

    struct Change {
        std::optional<MenuTree> tree;
        Chosen on_chosen;
    };
    NativeWindow& window_;
    std::optional<NativeMenu> menu_;
    AcceleratorTable keys_;
    Chosen on_chosen_;
    // Consecutive bars take ids from alternate ranges, so a choice of the last
    // bar still on its way (a posted WM_COMMAND) never names an entry of the new.
    bool upper_range_ = false;
    bool menu_open_ = false;
    std::optional<Change> waiting_;
};

}  // namespace casement::win32
