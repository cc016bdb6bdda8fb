#pragma once
// A user of the popup menus the test's main thread shows, on a thread of its
// own: it waits until a menu of that thread is on the screen, notes where,
// runs what the test wants done while it is open, then presses its keys.
// The main thread is inside the menu's own loop all that time, so nothing
// else could act on the menu.
#include "wait_for.hpp"

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace quorvanta::testing {

// The popup menu window (class "#32768") of the thread that is showing now.
inline HWND shown_menu_of(DWORD thread) {
    struct Search {
        DWORD thread;
        HWND found;
    } search{thread, nullptr};
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            if (std::wstring_view(name) != L"#32768" || !::IsWindowVisible(window) ||
                ::GetWindowThreadProcessId(window, nullptr) != search->thread)
                return TRUE;
            search->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

struct MenuPress {
    enum class Kind { key, cancel_owner } kind = Kind::key;
    WORD key = 0;
};
inline MenuPress key(WORD virtual_key) { return {MenuPress::Kind::key, virtual_key}; }
// Another window takes the input (WM_CANCELMODE to the menu's owner).
inline MenuPress cancel_owner() { return {MenuPress::Kind::cancel_owner, 0}; }

class MenuUser {
public:
    // owner: the window the menu belongs to, for cancel_owner.
    MenuUser(HWND owner, std::vector<MenuPress> presses, std::function<void()> while_open = {})
        : thread_id_(::GetCurrentThreadId()),
          owner_(owner),
          presses_(std::move(presses)),
          while_open_(std::move(while_open)),
          thread_([this] { use(); }) {}
    ~MenuUser() {
        stop_ = true;
        thread_.join();
    }
    MenuUser(const MenuUser&) = delete;
    MenuUser& operator=(const MenuUser&) = delete;

    // Where the menu showed; none while it has not (or never did).
    std::optional<RECT> seen() const {
        if (!seen_) return std::nullopt;
        return rect_;
    }

private:
    void use() {
        // Ends as soon as the test is done with it, menu or not.
        const auto found = wait_for([this]() -> std::optional<HWND> {
            if (stop_) return HWND{};
            if (HWND menu = shown_menu_of(thread_id_)) return menu;
            return std::nullopt;
        });
        if (!found || !*found) return;
        const HWND menu = *found;
        ::GetWindowRect(menu, &rect_);
        seen_ = true;
        if (while_open_) while_open_();
        for (const auto& press : presses_) {
            if (press.kind == MenuPress::Kind::cancel_owner) {
                ::PostMessageW(owner_, WM_CANCELMODE, 0, 0);
                continue;
            }
            // As the keyboard sends them: the scan code and a repeat count of one.
            const auto scan = static_cast<LPARAM>(::MapVirtualKeyW(press.key, MAPVK_VK_TO_VSC));
            ::PostMessageW(menu, WM_KEYDOWN, press.key, 1 | (scan << 16));
            ::PostMessageW(menu, WM_KEYUP, press.key, 1 | (scan << 16) | (LPARAM{3} << 30));
        }
    }

    DWORD thread_id_;
    HWND owner_;
    std::vector<MenuPress> presses_;
    std::function<void()> while_open_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> seen_{false};
    RECT rect_{};
    std::thread thread_;
};

// Runs work on the thread that made it from any other, while that thread
// waits for messages in any loop (a menu's own included): the work is a sent
// message, which every loop handles as it waits.
class ThisThread {
public:
    ThisThread() {
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof(kind);
        kind.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
            if (message != WM_APP) return ::DefWindowProcW(window, message, wparam, lparam);
            (*reinterpret_cast<std::function<void()>*>(lparam))();
            return 0;
        };
        kind.hInstance = ::GetModuleHandleW(nullptr);
        kind.lpszClassName = L"quorvanta.test.this-thread";
        ::RegisterClassExW(&kind);
        window_ = ::CreateWindowExW(0, kind.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kind.hInstance,
                                    nullptr);
    }
    ~ThisThread() { ::DestroyWindow(window_); }
    ThisThread(const ThisThread&) = delete;
    ThisThread& operator=(const ThisThread&) = delete;

    // From another thread: returns once the work has run.
    void run(std::function<void()> work) const {
        ::SendMessageW(window_, WM_APP, 0, reinterpret_cast<LPARAM>(&work));
    }

private:
    HWND window_ = nullptr;
};

}  // namespace quorvanta::testing
