#include "win32/tray_icon_win32.hpp"

#include "utf16_cut.hpp"
#include "win32/dpi.hpp"
#include "win32/live_window_win32.hpp"
#include "win32/native_image.hpp"
#include "win32/popup_menus.hpp"
#include "win32/system_lookup.hpp"

#include <casement/win32/wide_text.hpp>

#include <shellapi.h>

#include <cwchar>

namespace casement::win32 {

struct TrayIconState {
    HWND window = nullptr;
    UINT id = 0;
    TrayIconSetup setup;
    TrayCallbacks callbacks;
    UniqueIcon icon;
    // Shared with a menu that is showing, which outlives a change or the icon.
    std::shared_ptr<const NativeMenu> menu;
    bool shown = false;
    bool gone = false;
};

namespace {

constexpr wchar_t tray_window_class[] = L"casement.tray-icons";

UniqueIcon make_icon(const SharedPixels& pixels) {
    if (pixels)
        if (auto icon = icon_of(*pixels, small_icon_side(system_dpi()))) return icon;
    // The placeholder, as a copy of our own like every other icon.
    return UniqueIcon(::CopyIcon(::LoadIconW(nullptr, IDI_APPLICATION)));
}

Result<std::shared_ptr<const NativeMenu>> make_menu(const std::optional<MenuTree>& tree) {
    if (!tree) return nullptr;
    auto built = NativeMenu::build(*tree, NativeMenu::Form::popup, 1, small_icon_side(system_dpi()));
    if (!built) return std::unexpected(built.error());
    return std::make_shared<const NativeMenu>(std::move(*built));
}

bool same_image(const SharedPixels& a, const SharedPixels& b) { return a == b || (a && b && *a == *b); }

NOTIFYICONDATAW icon_data(const TrayIconState& icon) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = icon.window;
    data.uID = icon.id;
    return data;
}

void put_tooltip(NOTIFYICONDATAW& data, const std::string& tooltip) {
    const auto tip = tray_tooltip(tooltip);
    std::wmemcpy(data.szTip, tip.data(), tip.size());
    data.szTip[tip.size()] = L'\0';
    data.uFlags |= NIF_TIP | NIF_SHOWTIP;
}

void put_visibility(NOTIFYICONDATAW& data, bool visible) {
    data.dwState = visible ? 0 : NIS_HIDDEN;
    data.dwStateMask = NIS_HIDDEN;
    data.uFlags |= NIF_STATE;
}

// Everything about the icon, as an add gives it.
NOTIFYICONDATAW whole(const TrayIconState& icon) {
    auto data = icon_data(icon);
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = TrayHost::callback_message;
    data.hIcon = icon.icon.get();
    put_tooltip(data, icon.setup.tooltip);
    put_visibility(data, icon.setup.visible);
    return data;
}

bool add(const TrayIconState& icon) {
    auto data = whole(icon);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return false;
    data.uVersion = NOTIFYICON_VERSION_4;
    if (::Shell_NotifyIconW(NIM_SETVERSION, &data)) return true;
    // Callbacks of another version would be read wrong.
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    return false;
}

std::optional<Area> icon_rect(const TrayIconState& icon) {
    using GetRect = HRESULT(WINAPI*)(const NOTIFYICONIDENTIFIER*, RECT*);
    static const auto get_rect = find_function<GetRect>(system_module(L"shell32.dll"), "Shell_NotifyIconGetRect");
    if (!get_rect) return std::nullopt;
    NOTIFYICONIDENTIFIER identifier{};
    identifier.cbSize = sizeof(identifier);
    identifier.hWnd = icon.window;
    identifier.uID = icon.id;
    RECT rect{};
    if (FAILED(get_rect(&identifier, &rect))) return std::nullopt;
    return area_of(rect);
}

// The callbacks are the program's: each may change or remove the icon, so
// the state is held here and looked at again after each.
void on_callback(const std::shared_ptr<TrayIconState>& icon, WPARAM wparam, LPARAM lparam) {
    const auto callback = decode_tray_callback(wparam, lparam);
    if (callback.event)
        if (auto on_event = icon->callbacks.on_event) {
            TrayEvent event = *callback.event;
            event.rect = icon_rect(*icon);
            on_event(event);
        }
    if (icon->gone || !icon->menu || !shows_menu(callback.menu, icon->setup.menu_on_left_click)) return;
    const auto menu = icon->menu;
    const auto chosen = track_menu(icon->window, *menu, POINT{callback.anchor.x, callback.anchor.y});
    if (!chosen || icon->gone) return;
    if (auto on_chosen = icon->callbacks.on_menu_chosen) on_chosen(*chosen);
}

}  // namespace

TrayCallback decode_tray_callback(WPARAM wparam, LPARAM lparam) {
    using Kind = TrayEvent::Kind;
    using Button = TrayEvent::Button;
    using State = TrayEvent::ButtonState;
    TrayCallback callback;
    callback.icon = HIWORD(lparam);
    callback.anchor = {static_cast<short>(LOWORD(wparam)), static_cast<short>(HIWORD(wparam))};
    auto event = [&](Kind kind, Button button = Button::left, State state = State::up) {
        TrayEvent happened;
        happened.kind = kind;
        happened.button = button;
        happened.state = state;
        happened.position = callback.anchor;
        callback.event = happened;
    };
    switch (LOWORD(lparam)) {
        case WM_LBUTTONDOWN: event(Kind::click, Button::left, State::down); break;
        case WM_LBUTTONUP: event(Kind::click, Button::left, State::up); break;
        case WM_RBUTTONDOWN: event(Kind::click, Button::right, State::down); break;
        case WM_RBUTTONUP: event(Kind::click, Button::right, State::up); break;
        case WM_MBUTTONDOWN: event(Kind::click, Button::middle, State::down); break;
        case WM_MBUTTONUP: event(Kind::click, Button::middle, State::up); break;
        // The second press of a double click comes in place of its down.
        case WM_LBUTTONDBLCLK: event(Kind::double_click, Button::left, State::down); break;
        case WM_RBUTTONDBLCLK: event(Kind::double_click, Button::right, State::down); break;
        case WM_MBUTTONDBLCLK: event(Kind::double_click, Button::middle, State::down); break;
        case NIN_POPUPOPEN: event(Kind::enter); break;
        case NIN_POPUPCLOSE: event(Kind::leave); break;
        // A click's own buttons came before; these only ask for the menu.
        case WM_CONTEXTMENU: callback.menu = TrayCallback::Menu::context; break;
        case NIN_SELECT: callback.menu = TrayCallback::Menu::select; break;
        // Chosen with the keyboard, which sends no buttons: a click all the same.
        case NIN_KEYSELECT:
            event(Kind::click);
            callback.menu = TrayCallback::Menu::select;
            break;
        default: break;
    }
    return callback;
}

bool shows_menu(TrayCallback::Menu asked, bool menu_on_left_click) {
    return asked == TrayCallback::Menu::context || (asked == TrayCallback::Menu::select && menu_on_left_click);
}

std::wstring tray_tooltip(const std::string& tooltip) {
    NOTIFYICONDATAW data{};
    return to_wide(cut_to_utf16_units(tooltip, std::size(data.szTip) - 1)).value_or(L"");
}

UINT TrayHost::taskbar_created_message() {
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

Result<std::shared_ptr<TrayHost>> TrayHost::create() {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof(kind);
    kind.lpfnWndProc = &TrayHost::procedure;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.lpszClassName = tray_window_class;
    if (!::RegisterClassExW(&kind) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the tray icons' window class");
    std::shared_ptr<TrayHost> host(new TrayHost());
    host->window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, tray_window_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      kind.hInstance, nullptr);
    if (!host->window_) return fail("cannot create the tray icons' window");
    ::SetWindowLongPtrW(host->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host.get()));
    // Heard also when the program runs elevated and the shell does not.
    if (const UINT restarted = taskbar_created_message())
        ::ChangeWindowMessageFilterEx(host->window_, restarted, MSGFLT_ALLOW, nullptr);
    return host;
}

TrayHost::~TrayHost() {
    if (!window_) return;
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
}

std::optional<UINT> TrayHost::enroll(const std::shared_ptr<TrayIconState>& icon) {
    if (icons_.size() >= max_icons) return std::nullopt;
    // The callback carries the id in 16 bits; 0 is never one.
    do last_id_ = last_id_ % 0xFFFF + 1;
    while (icons_.contains(last_id_));
    icons_[last_id_] = icon;
    return last_id_;
}

void TrayHost::leave(UINT id) { icons_.erase(id); }

void TrayHost::shell_restarted() {
    // Explorer holds none of the icons it had: each goes back as it is now,
    // its image made anew for the taskbar's scale (sent again when it changes).
    std::vector<std::shared_ptr<TrayIconState>> icons;
    for (const auto& [id, weak] : icons_)
        if (auto icon = weak.lock(); icon && !icon->gone) icons.push_back(std::move(icon));
    for (const auto& icon : icons) {
        if (auto image = make_icon(icon->setup.icon)) icon->icon = std::move(image);
        if (add(*icon)) {
            icon->shown = true;
            continue;
        }
        // Still there after all (the message came for another reason).
        auto data = whole(*icon);
        icon->shown = icon->shown && ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    }
}

LRESULT CALLBACK TrayHost::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TrayHost*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == callback_message) {
        const auto found = self->icons_.find(HIWORD(lparam));
        if (found == self->icons_.end()) return 0;
        if (auto icon = found->second.lock(); icon && !icon->gone) on_callback(icon, wparam, lparam);
        return 0;
    }
    if (self && message == taskbar_created_message() && message != 0) {
        self->shell_restarted();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

std::unique_ptr<Win32TrayIcon> Win32TrayIcon::create(std::shared_ptr<TrayHost> host, const TrayIconSetup& setup,
                                                     TrayCallbacks callbacks) {
    auto state = std::make_shared<TrayIconState>();
    state->window = host->window();
    state->setup = setup;
    state->callbacks = std::move(callbacks);
    state->icon = make_icon(setup.icon);
    // A menu that cannot be made is left out; the icon still shows.
    if (auto menu = make_menu(setup.menu)) state->menu = std::move(*menu);
    else state->setup.menu.reset();
    if (auto id = host->enroll(state)) {
        state->id = *id;
        state->shown = add(*state);
    }
    return std::unique_ptr<Win32TrayIcon>(new Win32TrayIcon(std::move(host), std::move(state)));
}

Win32TrayIcon::~Win32TrayIcon() {
    state_->gone = true;
    if (state_->shown) {
        auto data = icon_data(*state_);
        ::Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (state_->id) host_->leave(state_->id);
}

void Win32TrayIcon::update(const TrayIconSetup& setup) {
    auto& icon = *state_;
    auto data = icon_data(icon);
    UniqueIcon image;
    if (!same_image(setup.icon, icon.setup.icon)) {
        image = make_icon(setup.icon);
        data.uFlags |= NIF_ICON;
        data.hIcon = image.get();
    }
    if (setup.tooltip != icon.setup.tooltip) put_tooltip(data, setup.tooltip);
    if (setup.visible != icon.setup.visible) put_visibility(data, setup.visible);
    auto menu = icon.setup.menu;
    if (setup.menu != icon.setup.menu) {
        // A tree that cannot be made keeps the menu there was.
        if (auto made = make_menu(setup.menu)) {
            icon.menu = std::move(*made);
            menu = setup.menu;
        }
    }
    if (data.uFlags && icon.shown) {
        // Every change keeps the standard tooltip, which version 4 otherwise leaves out.
        data.uFlags |= NIF_SHOWTIP;
        icon.shown = ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    }
    icon.setup = setup;
    icon.setup.menu = std::move(menu);
    // The area keeps a copy of the image it was given: ours can go.
    if (image) icon.icon = std::move(image);
}

UINT Win32TrayIcon::id() const { return state_->id; }

bool Win32TrayIcon::shown() const { return state_->shown; }

}  // namespace casement::win32
