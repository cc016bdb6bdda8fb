#pragma once
// Icons in the notification area (Shell_NotifyIconW, NOTIFYICON_VERSION_4).
// A program's icons share one hidden window, which the shell sends each
// icon's callbacks (the icon's id in the high word of lParam). It is a
// top-level window, not a message-only one: only top-level windows hear the
// "TaskbarCreated" broadcast that says Explorer has started again (the icons
// are then added anew), and an icon's menu closes on a click elsewhere only
// when its owner can be the foreground window, which a message-only one
// cannot. It is never shown.
#include "win32/native_menu.hpp"
#include "win32/user_handles.hpp"

#include <casement/error.hpp>
#include <casement/tray.hpp>

#include <windows.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace casement::win32 {

// What one callback of an icon means.
struct TrayCallback {
    enum class Menu { none, context, select };
    UINT icon = 0;
    std::optional<TrayEvent> event;  // rect left to the caller
    // context: the context menu was asked for (right click, Shift+F10);
    // select: the icon was chosen (left click, Enter or Space).
    Menu menu = Menu::none;
    Point anchor;  // wParam: the pointer, or the icon for the keyboard
    friend bool operator==(const TrayCallback&, const TrayCallback&) = default;
};
// As NOTIFYICON_VERSION_4 sends it: the event in LOWORD(lparam), the icon's
// id in HIWORD(lparam), the anchor's x and y in wparam.
TrayCallback decode_tray_callback(WPARAM wparam, LPARAM lparam);
// The context menu always shows the icon's menu, a selection only with menu_on_left_click.
bool shows_menu(TrayCallback::Menu asked, bool menu_on_left_click);

// The tooltip as the icon's szTip holds it: 127 UTF-16 units and the terminator.
std::wstring tray_tooltip(const std::string& tooltip);

struct TrayIconState;

class TrayHost {
public:
    static Result<std::shared_ptr<TrayHost>> create();
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    HWND window() const { return window_; }
    static constexpr UINT callback_message = WM_APP + 1;
    // The most icons at once; more stay unseen.
    static constexpr std::size_t max_icons = 64;
    static UINT taskbar_created_message();

private:
    friend class Win32TrayIcon;
    TrayHost() = default;
    // An id for the icon (1 to 0xFFFF), none past max_icons.
    std::optional<UINT> enroll(const std::shared_ptr<TrayIconState>& icon);
    void leave(UINT id);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void shell_restarted();

    HWND window_ = nullptr;
    std::map<UINT, std::weak_ptr<TrayIconState>> icons_;
    UINT last_id_ = 0;
};

class Win32TrayIcon final : public TrayIcon {
public:
    // Main thread. An icon the notification area does not take now (none is
    // there) waits, unseen, for the next TaskbarCreated.
    static std::unique_ptr<Win32TrayIcon> create(std::shared_ptr<TrayHost> host, const TrayIconSetup& setup,
                                                 TrayCallbacks callbacks);
    ~Win32TrayIcon() override;
    void update(const TrayIconSetup& setup) override;

    // The icon's id in its host's callbacks; 0 for an icon past max_icons.
    UINT id() const;
    // The notification area holds the icon now.
    bool shown() const;

private:
    Win32TrayIcon(std::shared_ptr<TrayHost> host, std::shared_ptr<TrayIconState> state)
        : host_(std::move(host)), state_(std::move(state)) {}

    std::shared_ptr<TrayHost> host_;
    std::shared_ptr<TrayIconState> state_;
};

}  // namespace casement::win32
