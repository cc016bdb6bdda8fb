/*
 * Shows native popup menus and reports the chosen entry's tag. show builds the menu, keeps it in
 * waiting_ and posts a message to a message-only window; procedure receives that and calls
 * show_waiting, which runs track_menu's modal loop. waiting_ covers the time until the message
 * arrives and open_ the time the menu is up; either turns further requests away. Results reach
 * `done` only through post_.
 */
#include "win32/popup_menus.hpp"

#include "win32/dpi.hpp"
#include "win32/native_image.hpp"

namespace casement::win32 {

namespace {

constexpr wchar_t popup_window_class[] = L"casement.popup-menus";
constexpr UINT show_popup_message = WM_APP + 1;

}  // namespace

std::optional<std::uint64_t> track_menu(HWND owner, const NativeMenu& menu, POINT at) {
    // A menu closes on a click elsewhere only while its owner is in the
    // foreground (TrackPopupMenu's documented need).
    ::SetForegroundWindow(owner);
    // Nonzero where the system right-aligns drop-down menus: the menu's right edge then goes to
    // the point.
    const UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    const int chosen =
        ::TrackPopupMenuEx(menu.handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_TOPALIGN | align, at.x, at.y, owner,
                           nullptr);
    // The task switch the documentation asks for, so that the next menu opens and closes as it should.
    ::PostMessageW(owner, WM_NULL, 0, 0);
    // TPM_RETURNCMD makes the result the chosen entry's id. 0 stands for dismissal and failure
    // alike, so neither is looked up.
    if (chosen <= 0) return std::nullopt;
    return menu.tag_of(static_cast<UINT>(chosen));
}

Result<std::unique_ptr<PopupMenus>> PopupMenus::create(Post post) {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    kind.lpfnWndProc = &PopupMenus::procedure;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.lpszClassName = popup_window_class;
    // The class outlives a PopupMenus, so a later one in the same process finds it registered and
    // uses it.
    if (!::RegisterClassExW(&kind) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the popup menus' window class");
    std::unique_ptr<PopupMenus> menus(new PopupMenus(std::move(post)));
    // Messages sent during creation come before the pointer is stored, so procedure passes them to
    // DefWindowProcW.
    menus->window_ =
        ::CreateWindowExW(0, popup_window_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance, nullptr);
    if (!menus->window_) return fail("cannot create the popup menus' window");
    ::SetWindowLongPtrW(menus->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(menus.get()));
    return menus;
}

PopupMenus::~PopupMenus() {
    // The pointer is cleared first, so messages sent by DestroyWindow do not reach a
    // half-destroyed object.
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    // The posted message goes with the window, so a waiting request must be answered here.
    if (waiting_) answer(std::move(waiting_->done), std::nullopt);
}

void PopupMenus::answer(Done done, std::optional<std::uint64_t> chosen) {
    if (done) post_([done = std::move(done), chosen] { done(chosen); });
}

void PopupMenus::show(HWND owner, const MenuTree& tree, std::optional<Point> at, Done done) {
    if (open_ || waiting_ || !owner || !::IsWindow(owner)) return answer(std::move(done), std::nullopt);
    auto menu = NativeMenu::build(tree, NativeMenu::Form::popup, 1, small_icon_side(window_dpi(owner)));
    if (!menu) return answer(std::move(done), std::nullopt);
    waiting_.emplace(Request{owner, std::move(*menu), at, std::move(done)});
    if (!::PostMessageW(window_, show_popup_message, 0, 0)) {
        auto request = std::move(*waiting_);
        waiting_.reset();
        answer(std::move(request.done), std::nullopt);
    }
}

void PopupMenus::show_waiting() {
    if (!waiting_) return;
    auto request = std::move(*waiting_);
    waiting_.reset();
    // The owner may have been destroyed between show and this message.
    if (!::IsWindow(request.owner)) return answer(std::move(request.done), std::nullopt);
    POINT point{};
    if (request.at) {
        point = {request.at->x, request.at->y};
        ::ClientToScreen(request.owner, &point);
    } else {
        ::GetCursorPos(&point);
    }
    // waiting_ is already empty here, so this flag alone makes show turn away a request from a
    // task that runs during the modal loop.
    open_ = true;
    const auto chosen = track_menu(request.owner, request.menu, point);
    open_ = false;
    answer(std::move(request.done), chosen);
}

LRESULT CALLBACK PopupMenus::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<PopupMenus*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == show_popup_message) {
        self->show_waiting();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace casement::win32
