#pragma once
// Popup menus over the program's windows and icons. TrackPopupMenuEx runs a
// modal loop of its own until the menu closes; the popups a page asks for
// start it from a message of this object's window, never inside one of the
// event loop's tasks, so the loop's tasks go on running while the menu is
// open (a task is not re-entered: message_loop.hpp). One at a time.
#include "win32/native_menu.hpp"

#include <casement/error.hpp>
#include <casement/live_window.hpp>
#include <casement/menu.hpp>

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace casement::win32 {

// Shows the menu at the screen point, owned by the window, until it closes:
// the chosen entry's tag, none when it was dismissed or could not show.
std::optional<std::uint64_t> track_menu(HWND owner, const NativeMenu& menu, POINT at);

class PopupMenus {
public:
    using Done = std::function<void(std::optional<std::uint64_t> chosen)>;
    // How the answers reach the main thread after the menu has closed (the event loop's post).
    using Post = std::function<void(std::function<void()>)>;

    static Result<std::unique_ptr<PopupMenus>> create(Post post);
    // A popup asked for and not yet shown is dismissed.
    ~PopupMenus();
    PopupMenus(const PopupMenus&) = delete;
    PopupMenus& operator=(const PopupMenus&) = delete;

    // Main thread. The menu over `owner` at `at` (its client area, physical
    // pixels) or at the pointer; `done` runs once, through post, after the
    // menu has closed. A menu that cannot be made or shown, or one asked for
    // while another is open or waiting, is dismissed (none).
    void show(HWND owner, const MenuTree& tree, std::optional<Point> at, Done done);
    // A popup is showing now.
    bool open() const { return open_; }

private:
    struct Request {
        HWND owner;
        NativeMenu menu;
        std::optional<Point> at;
        Done done;
    };
    explicit PopupMenus(Post post) : post_(std::move(post)) {}
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void show_waiting();
    void answer(Done done, std::optional<std::uint64_t> chosen);

    Post post_;
    HWND window_ = nullptr;
    std::optional<Request> waiting_;
    bool open_ = false;
};

}  // namespace casement::win32
