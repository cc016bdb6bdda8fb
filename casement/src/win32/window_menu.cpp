/*
 * Swaps a window's menu bar and turns the choices and chords of that bar into calls of one
 * handler. A new bar is built in full before the old one is let go, and the handler, the key table
 * and the menu change together in apply(). Both translate() and key_pressed() end in a WM_COMMAND
 * to the window, so chords and clicks meet in on_message(). A change asked for while a menu is
 * open is parked in waiting_ and applied from a message posted after the menu closes.
 */
#include "win32/window_menu.hpp"

#include "win32/dpi.hpp"
#include "win32/native_image.hpp"

namespace casement::win32 {

namespace {

constexpr WORD lower_first_id = 1, upper_first_id = 0x8000;
static_assert(upper_first_id - lower_first_id >= NativeMenu::max_entries &&
              0xFFFF - upper_first_id >= NativeMenu::max_entries);

// Posted when a menu has closed, after the choice made in it.
UINT change_message() {
    static const UINT message = ::RegisterWindowMessageW(L"casement.window-menu-change");
    return message;
}

}  // namespace

WindowMenu::~WindowMenu() {
    if (HWND window = window_.handle(); window && menu_ && ::GetMenu(window) == menu_->handle())
        ::SetMenu(window, nullptr);
}

Result<void> WindowMenu::set(std::optional<MenuTree> tree, Chosen on_chosen) {
    // A parked change also holds back later ones, even once the menu has closed; applied at once,
    // the newer would be overwritten by the older. Only the latest is kept, and success here means
    // parked, not built.
    if (menu_open_ || waiting_) {
        waiting_ = Change{std::move(tree), std::move(on_chosen)};
        return {};
    }
    return apply(std::move(tree), std::move(on_chosen));
}

Result<void> WindowMenu::apply(std::optional<MenuTree> tree, Chosen on_chosen) {
    if (!tree) {
        window_.set_menu_bar(nullptr);
        menu_.reset();
        keys_ = AcceleratorTable();
        on_chosen_ = nullptr;
        return {};
    }
    const UINT icon_side = small_icon_side(window_dpi(window_.handle()));
    // The ids come from the range the last bar did not use: the first bar starts at 0x8000, the
    // second at 1, the third at 0x8000 again. The flag flips only after success, so a failed build
    // changes nothing.
    auto built = NativeMenu::build(*tree, NativeMenu::Form::bar, upper_range_ ? lower_first_id : upper_first_id,
                                   icon_side);
    if (!built) return std::unexpected(built.error());
    AcceleratorTable keys(built->accelerators());
    window_.set_menu_bar(built->handle());
    // The last bar goes only now that the window has let go of it.
    menu_ = std::move(*built);
    keys_ = std::move(keys);
    on_chosen_ = std::move(on_chosen);
    upper_range_ = !upper_range_;
    return {};
}

bool WindowMenu::translate(MSG& message) const {
    HWND window = window_.handle();
    if (!keys_.handle() || !window || !message.hwnd || ::GetAncestor(message.hwnd, GA_ROOT) != window) return false;
    return ::TranslateAcceleratorW(window, keys_.handle(), &message) != 0;
}

bool WindowMenu::key_pressed(WORD virtual_key, BYTE modifiers) const {
    HWND window = window_.handle();
    // A disabled window, as under a modal dialog, takes no chords.
    if (!window || !::IsWindowEnabled(window)) return false;
    const auto command = keys_.command_for(virtual_key, modifiers);
    // As TranslateAcceleratorW sends it, but later: not inside the engine's event.
    return command && ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(*command, 1), 0);
}

std::optional<LRESULT> WindowMenu::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND: {
            // A menu's choice (0) or an accelerator's (1); controls send their window.
            if (lparam != 0 || HIWORD(wparam) > 1 || !menu_) return std::nullopt;
            const auto tag = menu_->tag_of(LOWORD(wparam));
            if (!tag) return std::nullopt;
            // Last: the handler may set another menu.
            if (auto chosen = on_chosen_) chosen(*tag);
            return 0;
        }
        case WM_ENTERMENULOOP:
            menu_open_ = true;
            return std::nullopt;
        case WM_EXITMENULOOP:
            menu_open_ = false;
            if (waiting_) ::PostMessageW(window_.handle(), change_message(), 0, 0);
            return std::nullopt;
        case WM_DESTROY:
            // The window would destroy its menu with itself; the bar is ours.
            ::SetMenu(window_.handle(), nullptr);
            return std::nullopt;
        default:
            // Registration gives 0 on failure, which would otherwise match WM_NULL.
            if (message == change_message() && message != 0) {
                // If another menu has opened meanwhile, the change stays parked until that one
                // closes and posts again.
                if (waiting_ && !menu_open_) {
                    auto change = std::move(*waiting_);
                    waiting_.reset();
                    (void)apply(std::move(change.tree), std::move(change.on_chosen));
                }
                return 0;
            }
            return std::nullopt;
    }
}

}  // namespace casement::win32
