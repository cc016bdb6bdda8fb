// The Win32 backend's tray icons in Wine's notification area on a virtual
// display: the area takes, changes and removes each icon (Shell_NotifyIconW
// answers for it), the callbacks sent to the icons' window as the shell sends
// them (NOTIFYICON_VERSION_4) become the program's events and show the
// icon's menu, used from another thread with the keyboard, and an Explorer
// that starts again ("TaskbarCreated") gets the icons back.
#include "win32/tray_icon_win32.hpp"

#include "menu_user.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using casement::MenuEntry;
using casement::MenuTree;
using casement::Pixels;
using casement::TrayCallbacks;
using casement::TrayEvent;
using casement::TrayIconSetup;
using casement::win32::TrayHost;
using casement::win32::Win32TrayIcon;
using quorvanta::testing::key;
using quorvanta::testing::MenuUser;

// Whether the notification area holds the icon: only a held icon can be changed.
bool held(HWND window, UINT icon) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = icon;
    data.uFlags = NIF_TIP;
    wcscpy_s(data.szTip, L"probe");
    return ::Shell_NotifyIconW(NIM_MODIFY, &data);
}

MenuEntry item(std::uint64_t tag, std::string text) {
    MenuEntry entry;
    entry.tag = tag;
    entry.text = std::move(text);
    return entry;
}

std::shared_ptr<const Pixels> square(std::uint8_t red) {
    auto pixels = std::make_shared<Pixels>();
    pixels->width = pixels->height = 32;
    for (int i = 0; i < 32 * 32; ++i) pixels->rgba.insert(pixels->rgba.end(), {red, 40, 200, 255});
    return pixels;
}

TrayIconSetup setup_with_menu(bool menu_on_left_click = true) {
    TrayIconSetup setup;
    setup.id = "main";
    setup.icon = square(200);
    setup.tooltip = "Quorvanta";
    setup.menu_on_left_click = menu_on_left_click;
    setup.menu = MenuTree{{item(1, "Show"), item(2, "Settings"), item(3, "Quit")}};
    return setup;
}

// The icons and what they told the program.
struct Tray {
    std::shared_ptr<TrayHost> host;
    std::vector<TrayEvent> events;
    std::vector<std::uint64_t> chosen;

    Tray() {
        auto made = TrayHost::create();
        if (made) host = std::move(*made);
        else ADD_FAILURE() << made.error().message;
    }
    std::unique_ptr<Win32TrayIcon> icon(const TrayIconSetup& setup) {
        TrayCallbacks callbacks;
        callbacks.on_event = [this](const TrayEvent& event) { events.push_back(event); };
        callbacks.on_menu_chosen = [this](std::uint64_t tag) { chosen.push_back(tag); };
        return Win32TrayIcon::create(host, setup, std::move(callbacks));
    }
    // As the shell sends it: the anchor in wParam, the event and the icon's id in lParam.
    void send(WORD event, UINT icon, short x = 1500, short y = 900) {
        ::SendMessageW(host->window(), TrayHost::callback_message,
                       MAKEWPARAM(static_cast<WORD>(x), static_cast<WORD>(y)), MAKELPARAM(event, icon));
    }
};

TEST(TrayIcons, TheAreaTakesChangesAndRemovesEachIcon) {
    Tray tray;
    ASSERT_TRUE(tray.host);
    auto first = tray.icon(setup_with_menu());
    auto second = tray.icon([] {
        TrayIconSetup setup;
        setup.id = "second";
        setup.tooltip = std::string(300, 'x');  // cut to the area's field
        return setup;                          // no image: the placeholder
    }());
    ASSERT_NE(first->id(), second->id());
    EXPECT_TRUE(first->shown());
    EXPECT_TRUE(second->shown());
    EXPECT_TRUE(held(tray.host->window(), first->id()));
    EXPECT_TRUE(held(tray.host->window(), second->id()));

    // Each change as one NIM_MODIFY the area answers: the image, the tooltip, hidden and shown again.
    auto changed = setup_with_menu();
    changed.icon = square(10);
    first->update(changed);
    EXPECT_TRUE(first->shown());
    changed.tooltip = "Quorvanta: 3 unread";
    first->update(changed);
    EXPECT_TRUE(first->shown());
    changed.visible = false;
    first->update(changed);
    EXPECT_TRUE(first->shown());
    EXPECT_TRUE(held(tray.host->window(), first->id())) << "a hidden icon is still the area's";
    changed.visible = true;
    changed.icon = std::make_shared<Pixels>(Pixels{3, 3, std::vector<std::uint8_t>(5)});  // broken: the placeholder
    first->update(changed);
    EXPECT_TRUE(first->shown());

    const UINT gone = first->id();
    first.reset();
    EXPECT_FALSE(held(tray.host->window(), gone));
    EXPECT_TRUE(held(tray.host->window(), second->id())) << "only that icon went";
}

TEST(TrayIcons, EachCallbackBecomesTheProgramsEvent) {
    using Kind = TrayEvent::Kind;
    using Button = TrayEvent::Button;
    using State = TrayEvent::ButtonState;
    const struct {
        const char* name;
        WORD message;
        std::optional<Kind> kind;
        Button button;
        State state;
    } cases[] = {
        {"left down", WM_LBUTTONDOWN, Kind::click, Button::left, State::down},
        {"left up", WM_LBUTTONUP, Kind::click, Button::left, State::up},
        {"right up", WM_RBUTTONUP, Kind::click, Button::right, State::up},
        {"middle down", WM_MBUTTONDOWN, Kind::click, Button::middle, State::down},
        {"left double click", WM_LBUTTONDBLCLK, Kind::double_click, Button::left, State::down},
        {"pointer comes", NIN_POPUPOPEN, Kind::enter, Button::left, State::up},
        {"pointer goes", NIN_POPUPCLOSE, Kind::leave, Button::left, State::up},
        {"chosen with the keyboard", NIN_KEYSELECT, Kind::click, Button::left, State::up},
        {"pointer moves", WM_MOUSEMOVE, std::nullopt, Button::left, State::up},
        {"context menu without a menu", WM_CONTEXTMENU, std::nullopt, Button::left, State::up},
        {"selected without a menu", NIN_SELECT, std::nullopt, Button::left, State::up},
    };
    Tray tray;
    ASSERT_TRUE(tray.host);
    TrayIconSetup setup;
    setup.tooltip = "Quorvanta";
    auto icon = tray.icon(setup);
    for (const auto& c : cases) {
        tray.events.clear();
        tray.send(c.message, icon->id(), -20, 1590);
        if (!c.kind) {
            EXPECT_TRUE(tray.events.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(tray.events.size(), 1u) << c.name;
        const auto& event = tray.events.front();
        EXPECT_EQ(event.kind, *c.kind) << c.name;
        EXPECT_EQ(event.button, c.button) << c.name;
        EXPECT_EQ(event.state, c.state) << c.name;
        EXPECT_EQ(event.position, (casement::Point{-20, 1590})) << c.name;
    }
    EXPECT_TRUE(tray.chosen.empty());
}

TEST(TrayIcons, CallbacksOfOtherIconsReachNone) {
    Tray tray;
    ASSERT_TRUE(tray.host);
    auto icon = tray.icon(setup_with_menu());
    const UINT id = icon->id();
    tray.send(WM_LBUTTONUP, id + 1);
    tray.send(WM_LBUTTONUP, 0);
    EXPECT_TRUE(tray.events.empty());
    icon.reset();
    // The icon's last callbacks may still be on their way when it goes.
    tray.send(WM_LBUTTONUP, id);
    tray.send(WM_CONTEXTMENU, id);
    EXPECT_TRUE(tray.events.empty());
}

TEST(TrayIcons, TheMenuShowsWhereAskedAndReportsItsChoice) {
    const struct {
        const char* name;
        WORD message;
        bool menu_on_left_click;
        bool shows;
    } cases[] = {
        {"right click", WM_CONTEXTMENU, false, true},
        {"right click with the left one too", WM_CONTEXTMENU, true, true},
        {"left click", NIN_SELECT, true, true},
        {"left click kept for the program", NIN_SELECT, false, false},
        {"keyboard", NIN_KEYSELECT, true, true},
        {"a button alone", WM_RBUTTONUP, true, false},
    };
    Tray tray;
    ASSERT_TRUE(tray.host);
    auto icon = tray.icon(setup_with_menu());
    for (const auto& c : cases) {
        icon->update(setup_with_menu(c.menu_on_left_click));
        tray.chosen.clear();
        {
            // Settings: the second entry. A menu that shows waits for these keys;
            // one that does not leaves the user with nothing to see.
            MenuUser user(tray.host->window(), {key(VK_DOWN), key(VK_DOWN), key(VK_RETURN)});
            tray.send(c.message, icon->id(), 1500, 900);
            EXPECT_EQ(user.seen().has_value(), c.shows) << c.name;
            if (c.shows && user.seen()) {
                EXPECT_EQ(user.seen()->left, 1500) << c.name << ": at the anchor the shell gave";
                EXPECT_EQ(user.seen()->top, 900) << c.name;
            }
        }
        EXPECT_EQ(tray.chosen, c.shows ? std::vector<std::uint64_t>{2} : std::vector<std::uint64_t>{}) << c.name;
    }
}

TEST(TrayIcons, AnIconTheProgramRemovesFromItsEventShowsNoMenu) {
    Tray tray;
    ASSERT_TRUE(tray.host);
    std::unique_ptr<Win32TrayIcon> icon;
    int events = 0;
    TrayCallbacks callbacks;
    callbacks.on_event = [&](const TrayEvent&) {
        ++events;
        icon.reset();
    };
    icon = Win32TrayIcon::create(tray.host, setup_with_menu(), std::move(callbacks));
    const UINT id = icon->id();
    MenuUser user(tray.host->window(), {key(VK_ESCAPE)});
    // The keyboard's choice is an event and then a request for the menu.
    tray.send(NIN_KEYSELECT, id);
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(icon);
    EXPECT_FALSE(user.seen());
    EXPECT_FALSE(held(tray.host->window(), id));
}

TEST(TrayIcons, AMenuChangedWhileItShowsReportsTheChoiceMadeInIt) {
    Tray tray;
    ASSERT_TRUE(tray.host);
    auto icon = tray.icon(setup_with_menu());
    quorvanta::testing::ThisThread main_thread;
    auto changed = setup_with_menu();
    changed.menu = MenuTree{{item(9, "Only")}};
    {
        // The program changes the icon while its menu is open (on the menu's own loop).
        MenuUser user(tray.host->window(), {key(VK_DOWN), key(VK_RETURN)},
                      [&] { main_thread.run([&] { icon->update(changed); }); });
        tray.send(WM_CONTEXTMENU, icon->id());
        EXPECT_TRUE(user.seen());
    }
    EXPECT_EQ(tray.chosen, (std::vector<std::uint64_t>{1}));
    // The next time, the menu it was changed to.
    MenuUser again(tray.host->window(), {key(VK_DOWN), key(VK_RETURN)});
    tray.send(WM_CONTEXTMENU, icon->id());
    EXPECT_EQ(tray.chosen, (std::vector<std::uint64_t>{1, 9}));
}

TEST(TrayIcons, AnIconRemovedWhileItsMenuShowsReportsNoChoice) {
    Tray tray;
    ASSERT_TRUE(tray.host);
    auto icon = tray.icon(setup_with_menu());
    const UINT id = icon->id();
    quorvanta::testing::ThisThread main_thread;
    MenuUser user(tray.host->window(), {key(VK_DOWN), key(VK_RETURN)}, [&] { main_thread.run([&] { icon.reset(); }); });
    tray.send(WM_CONTEXTMENU, id);
    EXPECT_TRUE(user.seen());
    EXPECT_FALSE(icon);
    EXPECT_TRUE(tray.chosen.empty());
    EXPECT_FALSE(held(tray.host->window(), id));
}

TEST(TrayIcons, AnExplorerThatStartsAgainGetsTheIconsBack) {
    Tray tray;
    ASSERT_TRUE(tray.host);
    auto icon = tray.icon(setup_with_menu());
    ASSERT_TRUE(icon->shown());
    // What Explorer's end leaves: the area holds none of the program's icons.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray.host->window();
    data.uID = icon->id();
    ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(held(tray.host->window(), icon->id()));

    // Explorer broadcasts this to every top-level window once it has started.
    ::SendMessageW(tray.host->window(), TrayHost::taskbar_created_message(), 0, 0);
    EXPECT_TRUE(icon->shown());
    EXPECT_TRUE(held(tray.host->window(), icon->id()));
    // Sent again while the icon is there (Explorer also sends it when the taskbar's scale changes).
    ::SendMessageW(tray.host->window(), TrayHost::taskbar_created_message(), 0, 0);
    EXPECT_TRUE(icon->shown());
    EXPECT_TRUE(held(tray.host->window(), icon->id()));
    // The icons' window is a top-level one, so the broadcast reaches it at all.
    EXPECT_EQ(::GetAncestor(tray.host->window(), GA_PARENT), ::GetDesktopWindow());
}

TEST(TrayIcons, PastTheMostIconsTheRestStayUnseen) {
    Tray tray;
    ASSERT_TRUE(tray.host);
    std::vector<std::unique_ptr<Win32TrayIcon>> icons;
    TrayIconSetup hidden;
    hidden.visible = false;
    for (std::size_t i = 0; i < TrayHost::max_icons; ++i) icons.push_back(tray.icon(hidden));
    auto extra = tray.icon(hidden);
    EXPECT_EQ(extra->id(), 0u);
    EXPECT_FALSE(extra->shown());
    extra->update(setup_with_menu());  // changes nothing anywhere
    EXPECT_FALSE(extra->shown());
    icons.pop_back();
    EXPECT_NE(tray.icon(hidden)->id(), 0u) << "room again once one went";
}

}  // namespace
