// The Win32 backend's menus on real Win32 objects under Wine on a virtual
// display: menus made from trees and read back through Win32, a window's menu
// bar on a window of the backend's (NativeWindow) with its client area kept,
// its choices and chords, and popups over the window used from another
// thread with the keyboard, as a person would. Run by menus_test.sh, which
// sets the display's DPI and names it in MENUS_DPI.
#include "event_loop_impl.hpp"
#include "win32/dpi.hpp"
#include "win32/menu_accelerators.hpp"
#include "win32/native_menu.hpp"
#include "win32/native_window.hpp"
#include "win32/popup_menus.hpp"
#include "win32/window_menu.hpp"

#include "menu_user.hpp"
#include "support/test_name.hpp"
#include "wait_for.hpp"

#include <casement/event_loop.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using casement::Accelerator;
using casement::MenuEntry;
using casement::MenuEntryKind;
using casement::MenuTree;
using casement::Pixels;
using casement::Point;
using casement::WindowOptions;
using casement::win32::NativeMenu;
using casement::win32::NativeWindow;
using casement::win32::PopupMenus;
using casement::win32::WindowMenu;
using quorvanta::testing::cancel_owner;
using quorvanta::testing::key;
using quorvanta::testing::MenuPress;
using quorvanta::testing::MenuUser;

// The DPI the display runs at, from MENUS_DPI, or 96 when the variable is not set. Expected window
// sizes are worked out from it, so it must match the real display or the size checks fail.
UINT display_dpi() {
    const char* dpi = std::getenv("MENUS_DPI");
    return dpi ? static_cast<UINT>(std::atoi(dpi)) : USER_DEFAULT_SCREEN_DPI;
}
// Logical to physical pixels, rounded to the nearest: at 144 DPI, 1280 becomes 1280 × 144 / 96 =
// 1920.
LONG scaled(LONG logical) { return ::MulDiv(logical, static_cast<int>(display_dpi()), USER_DEFAULT_SCREEN_DPI); }

// The key comes first so that the modifiers can be left out. They are positional, in the order
// Ctrl, Alt, Shift, Windows key: chord("K", true, false, true) is Ctrl+Shift+K.
Accelerator chord(std::string key, bool ctrl = false, bool alt = false, bool shift = false, bool super = false) {
    return Accelerator{ctrl, alt, shift, super, std::move(key)};
}

// The base of the other entry makers. It leaves the kind at MenuEntry's default, which the tests
// expect to act as a plain item that can be chosen.
MenuEntry item(std::uint64_t tag, std::string text, std::optional<Accelerator> accelerator = std::nullopt) {
    MenuEntry entry;
    entry.tag = tag;
    entry.text = std::move(text);
    entry.accelerator = std::move(accelerator);
    return entry;
}
MenuEntry check(std::uint64_t tag, std::string text, bool checked) {
    auto entry = item(tag, std::move(text));
    entry.kind = MenuEntryKind::check;
    entry.checked = checked;
    return entry;
}
// Takes a copy and hands it back, so it can wrap any other maker. On a submenu it clears only the
// submenu's own flag: the children stay enabled, and it is for NativeMenu to keep them out of
// reach.
MenuEntry disabled(MenuEntry entry) {
    entry.enabled = false;
    return entry;
}
// The chord stays in the entry's label but must not be in the accelerator table, so pressing it is
// left to the page.
MenuEntry shown_only(MenuEntry entry) {
    entry.accelerator_shown_only = true;
    return entry;
}
// Carries no tag or text; the tests expect it to get no tag from its command id either.
MenuEntry separator() {
    MenuEntry entry;
    entry.kind = MenuEntryKind::separator;
    return entry;
}
MenuEntry submenu(std::uint64_t tag, std::string text, std::vector<MenuEntry> children) {
    auto entry = item(tag, std::move(text));
    entry.kind = MenuEntryKind::submenu;
    entry.children = std::move(children);
    return entry;
}

// The label as Win32 holds it, with the tab before the chord and doubled ampersands. It goes by
// position because a submenu has no command id to look it up by. The buffer starts zeroed, so a
// failed read gives an empty string.
std::wstring menu_string(HMENU menu, UINT position) {
    wchar_t text[1024] = {};
    ::GetMenuStringW(menu, position, text, 1024, MF_BYPOSITION);
    return text;
}

// Reads an item by position (the TRUE below). A failed read marks the test as failed but does not
// stop it, and the zeroed info is returned.
MENUITEMINFOW item_info(HMENU menu, UINT position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    // Only the fields asked for here are filled in; a test that reads another member of the info
    // must add its flag.
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_BITMAP;
    EXPECT_TRUE(::GetMenuItemInfoW(menu, position, TRUE, &info)) << position;
    return info;
}

// A client rectangle starts at 0, 0, so its right and bottom are the width and height.
SIZE client_size(HWND window) {
    RECT rect{};
    ::GetClientRect(window, &rect);
    return {rect.right, rect.bottom};
}
// The whole window in screen coordinates, with frame, title and menu bar, so it shows a move as
// well as a change of size.
RECT outer_rect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// Runs what the window's messages set off, so its state is settled.
void settle() {
    MSG message;
    // The null window takes messages for every window of this thread. It returns when the queue is
    // empty and does not wait for messages still to come from elsewhere.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

// A window of the backend's with its menu, which sees the window's messages
// first as the program's web view hands them over.
struct MenuWindow {
    std::unique_ptr<NativeWindow> window;
    std::unique_ptr<WindowMenu> menu;  // goes before the window
    // Tags in the order they were chosen, filled by the callback that set() installs.
    std::vector<std::uint64_t> chosen;

    // The program's main window is 1280 × 800 logical pixels.
    static WindowOptions main_window() {
        WindowOptions options;
        options.width = 1280;
        options.height = 800;
        return options;
    }
    // Makes the window first, then the menu on it, then shows it. Label and title are set here
    // whatever the options say. Gives null after recording a failure, so callers must assert on
    // the result before using it.
    static std::unique_ptr<MenuWindow> open(WindowOptions options = main_window()) {
        // Made on the heap before the window because the message handler keeps its raw address,
        // which stays the same when the owning pointer is returned.
        auto made = std::make_unique<MenuWindow>();
        options.label = "main";
        options.title = "Menus";
        casement::win32::WindowEvents events;
        events.message = [raw = made.get()](UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
            // Messages arrive while the window is still being created, before there is a menu, and
            // again after a test has reset the menu; both get no answer from here.
            return raw->menu ? raw->menu->on_message(message, wparam, lparam) : std::nullopt;
        };
        auto window = NativeWindow::create(options, L"casement.menus-test", std::move(events));
        if (!window) {
            ADD_FAILURE() << window.error().message;
            return nullptr;
        }
        made->window = std::move(*window);
        made->menu = std::make_unique<WindowMenu>(*made->window);
        made->window->show();
        settle();
        return made;
    }
    HWND handle() const { return window->handle(); }
    // Returns whether the menu was taken, so that a test can stop on it with ASSERT_TRUE, which
    // cannot be used in a function that returns a value. An empty tree option takes the bar away.
    bool set(std::optional<MenuTree> tree) {
        auto set = menu->set(std::move(tree), [this](std::uint64_t tag) { chosen.push_back(tag); });
        EXPECT_TRUE(set.has_value()) << (set ? "" : set.error().message);
        // Lets the messages that the bar's change caused run, so that sizes read next are the
        // final ones.
        settle();
        return set.has_value();
    }
};

// Runs the loop until the test ends it; a fault that never ends it fails
// after a minute instead of holding up the run.
void run(casement::EventLoop& loop) {
    loop.post_after(std::chrono::seconds(60), [&loop] {
        // Recorded as a failure rather than thrown, so run() returns and the test's own checks
        // still report what had happened by then.
        ADD_FAILURE() << "nothing ended the loop";
        loop.quit();
    });
    loop.run();
}

// The set-up below runs once ahead of each suite's first test, and the parameterised suites get it
// too by deriving from this class.
class Menus : public ::testing::Test {
protected:
    // As the program does before its first window, so that sizes are physical pixels.
    static void SetUpTestSuite() { casement::win32::declare_per_monitor_dpi_awareness(); }
};

// One entry made alone into a popup, read back through Win32.
struct EntryCase {
    // Also turned into the test's name by test_name, so it should differ from case to case.
    const char* name;
    MenuEntry entry;
    std::wstring text;
    UINT state;  // GetMenuState's flags of MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_SEPARATOR, MF_POPUP
    // False for separators and submenus, for which tag_of must find nothing.
    bool chosen;  // has a command id that stands for its tag
    // How many accelerator table rows the entry makes: none without a usable chord, usually one,
    // and two for Ctrl+Plus, which the keypad's plus triggers as well.
    std::size_t table_entries;
};

class MenuEntries : public Menus, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MenuEntries, ReadBackThroughWin32) {
    const auto& c = GetParam();
    // 100 is the first command id to hand out, so the single entry, if it can be chosen, must get
    // exactly 100. 16 is the edge of the images in pixels.
    auto menu = NativeMenu::build(MenuTree{{c.entry}}, NativeMenu::Form::popup, 100, 16);
    ASSERT_TRUE(menu) << menu.error().message;
    ASSERT_EQ(::GetMenuItemCount(menu->handle()), 1);
    EXPECT_EQ(menu_string(menu->handle(), 0), c.text);
    // For a submenu, GetMenuState puts the number of its items in the high byte, which the mask
    // mostly drops: one child adds 0x100. MF_SEPARATOR is 0x800, so a case with eight children
    // would read as a separator; keep submenus here small.
    const UINT watched = MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP;
    EXPECT_EQ(::GetMenuState(menu->handle(), 0, MF_BYPOSITION) & watched, c.state);
    const auto info = item_info(menu->handle(), 0);
    if (c.chosen) {
        EXPECT_EQ(info.wID, 100u);
        EXPECT_EQ(menu->tag_of(info.wID), c.entry.tag);
    } else {
        // A submenu's item may still report some id through Win32; it must not lead to a tag.
        EXPECT_EQ(menu->tag_of(info.wID), std::nullopt);
    }
    EXPECT_EQ(menu->accelerators().size(), c.table_entries);
    // Each row leads to the same command, so the main key and its keypad twin choose the same
    // entry.
    for (const auto& entry : menu->accelerators()) EXPECT_EQ(entry.cmd, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MenuEntries,
    ::testing::Values(
        EntryCase{"plain item", item(7, "Open"), L"Open", 0, true, 0},
        EntryCase{"item with its chord", item(7, "Open", chord("O", true)), L"Open\tCtrl+O", 0, true, 1},
        EntryCase{"chord of three modifiers", item(7, "Palette", chord("P", true, true, true)),
                  L"Palette\tCtrl+Alt+Shift+P", 0, true, 1},
        EntryCase{"keypad twin in the table", item(7, "Zoom in", chord("Plus", true)), L"Zoom in\tCtrl+Plus", 0,
                  true, 2},
        EntryCase{"ampersand shown as text", item(7, "Save & Quit"), L"Save && Quit", 0, true, 0},
        EntryCase{"check entry checked", check(7, "Word wrap", true), L"Word wrap", MF_CHECKED, true, 0},
        EntryCase{"check entry unchecked", check(7, "Word wrap", false), L"Word wrap", 0, true, 0},
        EntryCase{"a plain item is never checked", [] {
                      // The checked flag is set while the kind stays a plain item; the expected
                      // state of 0 shows that the kind decides whether a check mark is made.
                      auto entry = item(7, "Open");
                      entry.checked = true;
                      return entry;
                  }(),
                  L"Open", 0, true, 0},
        EntryCase{"disabled item shows its chord, out of the table", disabled(item(7, "Paste", chord("V", true))),
                  L"Paste\tCtrl+V", MF_GRAYED | MF_DISABLED, true, 0},
        EntryCase{"disabled check", disabled(check(7, "Bold", true)), L"Bold", MF_CHECKED | MF_GRAYED | MF_DISABLED,
                  true, 0},
        EntryCase{"chord shown only", shown_only(item(7, "Copy", chord("C", true))), L"Copy\tCtrl+C", 0, true, 0},
        EntryCase{"Windows-key chord not shown", item(7, "Search", chord("S", false, false, false, true)),
                  L"Search", 0, true, 0},
        EntryCase{"Windows-key chord shown only", shown_only(item(7, "Search", chord("S", false, false, false, true))),
                  L"Search\tWin+S", 0, true, 0},
        EntryCase{"separator", separator(), L"", MF_SEPARATOR, false, 0},
        EntryCase{"submenu has no command", submenu(7, "Recent", {item(8, "a.txt")}), L"Recent", MF_POPUP, false,
                  0},
        EntryCase{"text beyond the BMP", item(7, "\xF0\x9F\x93\x84 Report"), L"\U0001F4C4 Report", 0, true, 0}),
    [](const auto& info) { return quorvanta::testing::test_name(info.param.name); });

// Covers nesting, numbering and which chords get into the table, on one tree with a separator, a
// submenu in a submenu, a disabled submenu and a check entry.
TEST_F(Menus, ATreeIsMadeWithItsSubmenusInOrderEachEntryItsTag) {
    const MenuTree tree{{
        item(10, "New", chord("N", true)),
        separator(),
        submenu(20, "Recent", {item(21, "a.txt"), submenu(22, "More", {item(23, "b.txt", chord("B", true))})}),
        disabled(submenu(30, "Locked", {item(31, "Hidden", chord("H", true))})),
        check(40, "Autosave", true),
    }};
    // Numbering starts at 1 here, so the ids below can be read as the entries' places in the walk
    // through the tree.
    auto menu = NativeMenu::build(tree, NativeMenu::Form::popup, 1, 16);
    ASSERT_TRUE(menu) << menu.error().message;
    HMENU top = menu->handle();
    ASSERT_EQ(::GetMenuItemCount(top), 5);
    EXPECT_EQ(menu_string(top, 0), L"New\tCtrl+N");
    EXPECT_EQ(menu->tag_of(item_info(top, 0).wID), 10u);
    // The separator keeps its place in a popup, so the positions used below match the tree's:
    // Recent is 2, Locked 3 and Autosave 4.
    EXPECT_EQ(item_info(top, 1).fType & MFT_SEPARATOR, UINT{MFT_SEPARATOR});
    HMENU recent = ::GetSubMenu(top, 2);
    ASSERT_NE(recent, nullptr);
    ASSERT_EQ(::GetMenuItemCount(recent), 2);
    EXPECT_EQ(menu_string(recent, 0), L"a.txt");
    EXPECT_EQ(menu->tag_of(::GetMenuItemID(recent, 0)), 21u);
    HMENU more = ::GetSubMenu(recent, 1);
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(menu_string(more, 0), L"b.txt\tCtrl+B");
    EXPECT_EQ(menu->tag_of(::GetMenuItemID(more, 0)), 23u);
    // The submenu itself is greyed, yet it is still built with its child, which has an id and a
    // tag of its own.
    EXPECT_EQ(::GetMenuState(top, 3, MF_BYPOSITION) & MF_GRAYED, UINT{MF_GRAYED});
    HMENU locked = ::GetSubMenu(top, 3);
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(menu->tag_of(::GetMenuItemID(locked, 0)), 31u);
    EXPECT_EQ(menu->tag_of(::GetMenuItemID(top, 4)), 40u);
    // Ids in the tree's order, from the first asked for.
    EXPECT_EQ(item_info(top, 0).wID, 1u);
    EXPECT_EQ(::GetMenuItemID(recent, 0), 2u);
    EXPECT_EQ(::GetMenuItemID(more, 0), 3u);
    EXPECT_EQ(::GetMenuItemID(locked, 0), 4u);
    EXPECT_EQ(::GetMenuItemID(top, 4), 5u);
    // 0 and 6 lie just outside the ids 1 to 5 handed out, one on each side.
    EXPECT_EQ(menu->tag_of(0), std::nullopt);
    EXPECT_EQ(menu->tag_of(6), std::nullopt);
    // What a disabled submenu holds cannot be reached, by the mouse or by its chord.
    ASSERT_EQ(menu->accelerators().size(), 2u);
    // Commands 1 and 3 are New and b.txt. Hidden, command 4, has Ctrl+H and is itself enabled, but
    // its parent is disabled, so it has no row.
    EXPECT_EQ(menu->accelerators()[0].cmd, 1);
    EXPECT_EQ(menu->accelerators()[1].cmd, 3);
}

TEST_F(Menus, ABarShowsNoSeparatorAtItsTop) {
    auto menu = NativeMenu::build(MenuTree{{submenu(1, "File", {item(2, "Quit")}), separator(), item(3, "Help")}},
                                  NativeMenu::Form::bar, 1, 16);
    ASSERT_TRUE(menu) << menu.error().message;
    // Three entries make two items, so positions in a bar can differ from positions in the tree:
    // Help is entry 2 but item 1. Its tag must still be found.
    ASSERT_EQ(::GetMenuItemCount(menu->handle()), 2);
    EXPECT_EQ(menu_string(menu->handle(), 0), L"File");
    EXPECT_EQ(menu_string(menu->handle(), 1), L"Help");
    EXPECT_EQ(menu->tag_of(::GetMenuItemID(menu->handle(), 1)), 3u);
}

TEST_F(Menus, AnEntrysImageIsASmallPremultipliedBitmap) {
    // 32 × 32: opaque red on the left half, half-clear white on the right.
    auto pixels = std::make_shared<Pixels>();
    // Twice the size of the 16-pixel image asked for, so the build has to scale it down. The
    // colours meet at column 16, which falls between the small image's columns 7 and 8, so no
    // pixel checked below mixes them.
    pixels->width = pixels->height = 32;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            for (std::uint8_t byte : x < 16 ? std::vector<std::uint8_t>{255, 0, 0, 255}
                                            : std::vector<std::uint8_t>{255, 255, 255, 128})
                pixels->rgba.push_back(byte);
    auto entry = item(1, "Report");
    entry.icon = pixels;
    auto bad = item(2, "Broken");
    // Claims 4 × 4 pixels, which needs 64 bytes of RGBA, but holds 10. Building must neither fail
    // nor read past them.
    bad.icon = std::make_shared<Pixels>(Pixels{4, 4, std::vector<std::uint8_t>(10)});
    auto menu = NativeMenu::build(MenuTree{{entry, bad}}, NativeMenu::Form::popup, 1, 16);
    ASSERT_TRUE(menu) << menu.error().message;

    const auto info = item_info(menu->handle(), 0);
    ASSERT_NE(info.hbmpItem, nullptr);
    DIBSECTION section{};
    // GetObjectW fills a whole DIBSECTION only for a bitmap made as a DIB section, so the returned
    // size proves the kind of bitmap and that bmBits can be read.
    ASSERT_EQ(::GetObjectW(info.hbmpItem, sizeof(section), &section), int{sizeof(section)});
    EXPECT_EQ(section.dsBm.bmWidth, 16);
    EXPECT_EQ(section.dsBm.bmHeight, 16);
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    ASSERT_NE(section.dsBm.bmBits, nullptr);
    const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
    // Top-down BGRA: the first row's first pixel red, its last white at half, premultiplied.
    EXPECT_EQ((std::vector<std::uint8_t>(bits, bits + 4)), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    // Bytes 60 to 63 are pixel 15 of the first row. White at alpha 128 premultiplies to 255 × 128
    // / 255 = 128 in each colour, beside the alpha of 128.
    EXPECT_EQ((std::vector<std::uint8_t>(bits + 15 * 4, bits + 16 * 4)),
              (std::vector<std::uint8_t>{128, 128, 128, 128}));
    // Pixels that are not what they claim show no image, and the entry is there all the same.
    EXPECT_EQ(item_info(menu->handle(), 1).hbmpItem, nullptr);
    EXPECT_EQ(menu_string(menu->handle(), 1), L"Broken");
}

TEST_F(Menus, TreesPastTheBoundsAreRefused) {
    MenuTree wide;
    // Exactly at the bound, and all with the same tag: the bound itself is allowed and tags need
    // not be unique.
    wide.entries.assign(NativeMenu::max_entries, item(1, "x"));
    EXPECT_TRUE(NativeMenu::build(wide, NativeMenu::Form::popup, 1, 16));
    wide.entries.push_back(item(2, "one more"));
    auto refused = NativeMenu::build(wide, NativeMenu::Form::popup, 1, 16);
    ASSERT_FALSE(refused);
    // The wording is checked whole, so a change to max_entries must be carried into this text, as
    // max_depth must into the one below.
    EXPECT_EQ(refused.error().message, "the menu has more than 4000 entries");

    // Builds a tree of exactly this many levels. The leaf is level 1 and the loop puts depth - 1
    // submenus around it, so a depth of 16 is 15 submenus and a leaf.
    auto nested = [](std::size_t depth) {
        MenuEntry inner = item(1, "leaf");
        for (std::size_t level = 1; level < depth; ++level) inner = submenu(1, "level", {inner});
        return MenuTree{{inner}};
    };
    EXPECT_TRUE(NativeMenu::build(nested(NativeMenu::max_depth), NativeMenu::Form::popup, 1, 16));
    auto deep = NativeMenu::build(nested(NativeMenu::max_depth + 1), NativeMenu::Form::popup, 1, 16);
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "the menu is nested more than 16 deep");
}

// New is the first entry under File, so opening File and pressing Enter chooses tag 11; the tests
// that use the keyboard rely on this order.
MenuTree file_menu() {
    return MenuTree{{submenu(1, "File", {item(11, "New", chord("N", true)), item(12, "Quit", chord("Q", true))}),
                     submenu(2, "Edit", {item(21, "Undo", chord("Z", true))})}};
}

// The window's options that decide its size limits.
struct SizeCase {
    const char* name;
    WindowOptions options;
};

// Runs the same test of the bar once for each way the window's size can be limited.
class WindowMenuBar : public Menus, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(WindowMenuBar, TheClientAreaKeepsItsSizeAsTheBarComesChangesAndGoes) {
    auto w = MenuWindow::open(GetParam().options);
    ASSERT_TRUE(w);
    const HWND window = w->handle();
    // The options give logical pixels while Win32 reports physical ones to this process, hence the
    // scaling.
    const SIZE client{scaled(1280), scaled(800)};
    // The frame before there is any bar. It is compared with the frame after the bar has come,
    // wrapped and gone.
    const RECT without = outer_rect(window);
    ASSERT_EQ(client_size(window).cx, client.cx);
    ASSERT_EQ(client_size(window).cy, client.cy);

    ASSERT_TRUE(w->set(file_menu()));
    ASSERT_NE(w->menu->bar(), nullptr);
    EXPECT_EQ(::GetMenu(window), w->menu->bar());
    EXPECT_EQ(client_size(window).cx, client.cx);
    EXPECT_EQ(client_size(window).cy, client.cy);
    const RECT one_row = outer_rect(window);
    // The window grows by height alone, and downwards: its width, left and top stay as they were.
    EXPECT_EQ(one_row.right - one_row.left, without.right - without.left);
    EXPECT_GT(one_row.bottom - one_row.top, without.bottom - without.top) << "grown by the bar";
    EXPECT_EQ(one_row.left, without.left);
    EXPECT_EQ(one_row.top, without.top);

    // A bar too wide for the window wraps onto more rows; the page still keeps its size.
    MenuTree wide;
    // Forty titles do not fit side by side in the window's width. The submenus are empty since
    // only the titles take room in the bar.
    for (std::uint64_t i = 0; i < 40; ++i) wide.entries.push_back(submenu(i, "Entry number " + std::to_string(i), {}));
    const HMENU before = w->menu->bar();
    ASSERT_TRUE(w->set(wide));
    // Setting a tree makes a new bar instead of editing the old one, so a handle taken from bar()
    // must not be kept across a call to set().
    EXPECT_NE(w->menu->bar(), before);
    EXPECT_EQ(::GetMenu(window), w->menu->bar());
    EXPECT_EQ(client_size(window).cx, client.cx);
    EXPECT_EQ(client_size(window).cy, client.cy);
    const RECT rows = outer_rect(window);
    EXPECT_GT(rows.bottom - rows.top, one_row.bottom - one_row.top) << "the bar took more than one row";

    ASSERT_TRUE(w->set(std::nullopt));
    EXPECT_EQ(w->menu->bar(), nullptr);
    EXPECT_EQ(::GetMenu(window), nullptr);
    EXPECT_EQ(client_size(window).cx, client.cx);
    EXPECT_EQ(client_size(window).cy, client.cy);
    const RECT after = outer_rect(window);
    EXPECT_EQ(after.left, without.left);
    EXPECT_EQ(after.top, without.top);
    EXPECT_EQ(after.right, without.right);
    // With the other three edges, this shows that the height gained, for one row or several, is
    // given back in full, leaving nothing behind in the window's size or place.
    EXPECT_EQ(after.bottom, without.bottom);
}

INSTANTIATE_TEST_SUITE_P(Limits, WindowMenuBar,
                         ::testing::Values(SizeCase{"resizable", MenuWindow::main_window()},
                                           SizeCase{"largest size the entry's own", [] {
                                                        // The window starts at its largest size, so there is
                                                        // room for the bar only if the limits count the
                                                        // client area and not the frame with its bar.
                                                        auto options = MenuWindow::main_window();
                                                        options.max_width = 1280;
                                                        options.max_height = 800;
                                                        return options;
                                                    }()},
                                           SizeCase{"smallest size the entry's own", [] {
                                                        // The opposite edge: once the bar goes the window
                                                        // must shrink back to its smallest size, which a
                                                        // limit still counting the bar's height would
                                                        // prevent.
                                                        auto options = MenuWindow::main_window();
                                                        options.min_width = 1280;
                                                        options.min_height = 800;
                                                        return options;
                                                    }()},
                                           SizeCase{"not resizable", [] {
                                                        // The user cannot resize this window, but the menu
                                                        // still has to when the bar comes and goes.
                                                        auto options = MenuWindow::main_window();
                                                        options.resizable = false;
                                                        return options;
                                                    }()}),
                         [](const auto& info) { return quorvanta::testing::test_name(info.param.name); });

TEST_F(Menus, AMaximisedOrFullscreenWindowKeepsItsPlaceAsTheBarComesAndGoes) {
    // False is the maximised round and true the fullscreen one. Each round opens its own window,
    // which goes at the end of the round.
    for (const bool fullscreen : {false, true}) {
        auto options = MenuWindow::main_window();
        options.maximized = !fullscreen;
        options.fullscreen = fullscreen;
        auto w = MenuWindow::open(options);
        ASSERT_TRUE(w);
        const RECT before = outer_rect(w->handle());
        const SIZE client = client_size(w->handle());
        ASSERT_TRUE(w->set(file_menu()));
        EXPECT_EQ(::GetMenu(w->handle()), w->menu->bar());
        const RECT with_bar = outer_rect(w->handle());
        EXPECT_TRUE(::EqualRect(&with_bar, &before)) << (fullscreen ? "fullscreen" : "maximised");
        // Unlike a normal window, this one cannot grow, so the client area must get shorter by the
        // bar's height and get it back once the bar is removed.
        EXPECT_LT(client_size(w->handle()).cy, client.cy) << "the bar takes its room from the page";
        ASSERT_TRUE(w->set(std::nullopt));
        const RECT after = outer_rect(w->handle());
        EXPECT_TRUE(::EqualRect(&after, &before)) << (fullscreen ? "fullscreen" : "maximised");
        EXPECT_EQ(client_size(w->handle()).cy, client.cy);
    }
}

TEST_F(Menus, AClosedWindowLeavesItsBarToItsOwner) {
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->set(file_menu()));
    // Both handles are copied now, because the checks after the window is gone ask Win32 about the
    // handles themselves.
    const HMENU bar = w->menu->bar();
    const HMENU file = ::GetSubMenu(bar, 0);
    // Closed as a user closes it: Win32 would destroy a menu still attached.
    w->window->destroy();
    settle();
    EXPECT_TRUE(::IsMenu(bar)) << "destroyed with the window";
    EXPECT_TRUE(::IsMenu(file));
    // Only the menu goes here. The NativeWindow object is still there but its Win32 window is not,
    // so letting go of the bar must work without a live window.
    w->menu.reset();
    EXPECT_FALSE(::IsMenu(bar)) << "its owner lets go of it, submenus and all";
    EXPECT_FALSE(::IsMenu(file));
}

TEST_F(Menus, TheBarsChoicesAreItsEntriesTags) {
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->set(file_menu()));
    HMENU file = ::GetSubMenu(w->menu->bar(), 0);
    ASSERT_NE(file, nullptr);
    // Ids are read from the bar and not written out, as the test cannot assume where a window's
    // numbering starts.
    const UINT quit = ::GetMenuItemID(file, 1);
    ::SendMessageW(w->handle(), WM_COMMAND, MAKEWPARAM(quit, 0), 0);
    ::SendMessageW(w->handle(), WM_COMMAND, MAKEWPARAM(::GetMenuItemID(::GetSubMenu(w->menu->bar(), 1), 0), 1), 0);
    // The high word of wParam is 0 for a choice from the menu and 1 for one from an accelerator;
    // the two messages, Quit and Undo, used one of each and both count.
    EXPECT_EQ(w->chosen, (std::vector<std::uint64_t>{12, 21}));

    // A control's notification and an id of no entry are not choices.
    ::SendMessageW(w->handle(), WM_COMMAND, MAKEWPARAM(quit, BN_CLICKED), reinterpret_cast<LPARAM>(w->handle()));
    ::SendMessageW(w->handle(), WM_COMMAND, MAKEWPARAM(0x7FFF, 0), 0);
    // The last bar's choice still on its way when the bar changed names nothing of the new one.
    ASSERT_TRUE(w->set(MenuTree{{submenu(3, "View", {item(31, "Zoom"), item(32, "Full screen")})}}));
    ::SendMessageW(w->handle(), WM_COMMAND, MAKEWPARAM(quit, 0), 0);
    // Quit was the second entry numbered in the old bar. Had numbering begun again from the same
    // id, its late message would now choose Full screen, tag 32; so a new bar must not take over
    // the last one's ids at once.
    EXPECT_EQ(w->chosen, (std::vector<std::uint64_t>{12, 21}));
    ::SendMessageW(w->handle(), WM_COMMAND, MAKEWPARAM(::GetMenuItemID(::GetSubMenu(w->menu->bar(), 0), 1), 0), 0);
    // The new bar's own id still works, so the late message was ignored for its id and not because
    // choices had stopped.
    EXPECT_EQ(w->chosen, (std::vector<std::uint64_t>{12, 21, 32}));
}

// The keyboard's state as the chord's modifiers have it, for this thread.
void hold_modifiers(bool ctrl, bool alt, bool shift) {
    // Starts from all keys up and writes the whole table, so a call with three falses releases
    // everything. Posted key messages do not change this table, which is why the tests must set it
    // themselves.
    BYTE keys[256] = {};
    // The high bit of a key's byte means it is down. Both the general and the left-hand key are
    // set, as they are when a real left modifier is held.
    auto hold = [&](int key, bool down) { keys[key] = down ? 0x80 : 0; };
    hold(VK_CONTROL, ctrl);
    hold(VK_LCONTROL, ctrl);
    hold(VK_MENU, alt);
    hold(VK_LMENU, alt);
    hold(VK_SHIFT, shift);
    hold(VK_LSHIFT, shift);
    ::SetKeyboardState(keys);
}

// One entry for each way a chord can be treated: several modifiers, none, Alt, a key with a keypad
// twin, disabled, shown only, with the Windows key, and inside a disabled submenu.
MenuTree chord_menu() {
    return MenuTree{{
        submenu(1, "File",
                {item(11, "Palette", chord("K", true, false, true)), item(12, "Reload", chord("F5")),
                 item(13, "Back", chord("Left", false, true)), item(14, "Zoom in", chord("Plus", true)),
                 disabled(item(15, "Duplicate", chord("D", true))), shown_only(item(16, "Copy", chord("C", true))),
                 item(17, "Search", chord("S", false, false, false, true))}),
        disabled(submenu(2, "Locked", {item(21, "Unlock", chord("U", true))})),
    }};
}

TEST_F(Menus, AKeyIsTranslatedIntoTheChoiceOfTheEntryWithItsChord) {
    // The modifiers must match exactly: one too few or one too many chooses nothing. Entries
    // without a tag are keys that must be left for the page.
    const struct {
        const char* name;
        WORD key;
        bool ctrl, alt, shift;
        std::optional<std::uint64_t> chosen;
    } cases[] = {
        {"Ctrl Shift K", 'K', true, false, true, 11},
        {"Ctrl K lacks Shift", 'K', true, false, false, std::nullopt},
        {"Ctrl Alt Shift K has Alt too", 'K', true, true, true, std::nullopt},
        {"F5 alone", VK_F5, false, false, false, 12},
        {"Alt Left", VK_LEFT, false, true, false, 13},
        {"Ctrl Plus", VK_OEM_PLUS, true, false, false, 14},
        {"Ctrl and the keypad's plus", VK_ADD, true, false, false, 14},
        {"a disabled entry", 'D', true, false, false, std::nullopt},
        {"a chord shown only reaches the page", 'C', true, false, false, std::nullopt},
        {"an entry of a disabled submenu", 'U', true, false, false, std::nullopt},
        {"a key of no chord", 'J', true, false, false, std::nullopt},
    };
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->set(chord_menu()));
    for (const auto& c : cases) {
        const auto expected = c.chosen ? std::vector<std::uint64_t>{*c.chosen} : std::vector<std::uint64_t>{};
        w->chosen.clear();
        // The message below carries no Ctrl or Shift, so translate can learn of them only from
        // this thread's keyboard state, which has to be set first.
        hold_modifiers(c.ctrl, c.alt, c.shift);
        const auto scan = static_cast<LPARAM>(::MapVirtualKeyW(c.key, MAPVK_VK_TO_VSC));
        MSG message{};
        message.hwnd = w->handle();
        // Windows sends a key pressed with Alt as WM_SYSKEYDOWN, with bit 29 of lParam set to say
        // that Alt is down.
        message.message = c.alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
        message.wParam = c.key;
        // Bit 0 is a repeat count of one and the scan code starts at bit 16.
        message.lParam = 1 | (scan << 16) | (c.alt ? LPARAM{1} << 29 : 0);
        const bool taken = w->menu->translate(message);
        // Released before the checks, so that the held keys reach neither the next case nor the
        // second half of this one.
        hold_modifiers(false, false, false);
        EXPECT_EQ(taken, c.chosen.has_value()) << c.name;
        EXPECT_EQ(w->chosen, expected) << c.name;

        // The same key as the engine reports it from its own window: chosen once its event is over.
        w->chosen.clear();
        // Here the modifiers are passed in, so it works with the keyboard state already released.
        // The answer comes at once, so the caller knows whether the key is taken, but the choice
        // itself waits for the messages that settle() runs.
        EXPECT_EQ(w->menu->key_pressed(c.key, casement::win32::modifier_flags(c.ctrl, c.alt, c.shift)),
                  c.chosen.has_value())
            << c.name;
        EXPECT_TRUE(w->chosen.empty()) << c.name;
        settle();
        EXPECT_EQ(w->chosen, expected) << c.name;
    }
}

TEST_F(Menus, AChordPostedToTheWindowIsChosenInTheProgramsLoop) {
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    casement::EventLoop loop;
    // The window's procedure alone would not make a chord of a key, so each message the loop hands
    // over goes through translate first.
    loop.impl().pre_dispatch = [&](MSG& message) { return w->menu->translate(message); };
    // Goes to the menu directly and not through MenuWindow::set, because this callback must also
    // end the loop.
    ASSERT_TRUE(w->menu->set(chord_menu(), [&](std::uint64_t tag) {
        w->chosen.push_back(tag);
        loop.quit();
    }));
    // Set on this thread, which also runs the loop, and held until the loop has ended, because
    // translate looks at it only when the posted key arrives.
    hold_modifiers(true, false, true);
    const auto scan = static_cast<LPARAM>(::MapVirtualKeyW('K', MAPVK_VK_TO_VSC));
    loop.post([&] { ::PostMessageW(w->handle(), WM_KEYDOWN, 'K', 1 | (scan << 16)); });
    run(loop);
    hold_modifiers(false, false, false);
    EXPECT_EQ(w->chosen, (std::vector<std::uint64_t>{11}));
}

TEST_F(Menus, AChangeWhileTheBarIsOpenWaitsUntilItsChoiceIsMade) {
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    casement::EventLoop loop;
    // The change comes after the choice, so the loop ends once both are through.
    ASSERT_TRUE(w->menu->set(file_menu(), [&](std::uint64_t tag) {
        w->chosen.push_back(tag);
        // Posted and not called here: the waiting change is put in place only after the choice,
        // and quitting at once could end the loop before it.
        loop.post([&] { loop.quit(); });
    }));
    const HMENU first = w->menu->bar();
    // Set on the main thread and read on the user's thread, hence atomic. The bar handle below is
    // both written and read on the main thread, so it needs no such care.
    std::atomic<bool> changed{false};
    HMENU bar_after_change = nullptr;
    // Declared after all that its callback uses, so its destructor joins the thread while those
    // still exist. The callback runs on the user's thread and posts the change to the main thread,
    // where windows and menus must be handled.
    MenuUser user(w->handle(), {key(VK_RETURN)}, [&] {
        loop.post([&] {
            // The new bar's callback ignores its tags, so the 11 expected below can only have come
            // through the first bar's callback.
            EXPECT_TRUE(w->menu->set(MenuTree{{submenu(5, "Go", {item(51, "Home")})}}, [](std::uint64_t) {}));
            bar_after_change = w->menu->bar();
            changed = true;
        });
        // Holds back the Enter key until the change has been asked for; otherwise the choice could
        // be made first and the test would prove nothing.
        quorvanta::testing::wait_for([&] { return changed.load(); });
    });
    // Into the bar as the keyboard goes there, then down into File.
    loop.post([&] {
        ::PostMessageW(w->handle(), WM_SYSCOMMAND, SC_KEYMENU, 0);
        ::PostMessageW(w->handle(), WM_KEYDOWN, VK_DOWN, 1);
    });
    // The first message puts the thread into the menu's own loop, which then takes the Down from
    // the same queue and opens File with New selected. The user's Enter chooses it: tag 11.
    run(loop);
    ASSERT_TRUE(user.seen()) << "the bar's menu never showed";
    EXPECT_EQ(bar_after_change, first) << "the bar was changed while open";
    EXPECT_EQ(w->chosen, (std::vector<std::uint64_t>{11})) << "the choice is of the bar it was made in";
    // By now the choice is through and the change that waited has been made, with the new bar
    // attached to the window.
    EXPECT_NE(w->menu->bar(), first);
    EXPECT_EQ(::GetMenu(w->handle()), w->menu->bar());
    EXPECT_EQ(menu_string(w->menu->bar(), 0), L"Go");
}

// The order matters to the key presses in the tests: Down goes Cut, Copy, Paste, and Up from
// nothing selected lands on More.
MenuTree popup_menu() {
    return MenuTree{{item(1, "Cut"), item(2, "Copy"), separator(), item(3, "Paste"),
                     submenu(4, "More", {item(41, "Select all"), item(42, "Find")})}};
}

TEST_F(Menus, EachPopupAnswersOnceWithWhatWasChosenThere) {
    // Down three times gives Cut, Copy, then Paste, as the separator is skipped: tag 3. Up selects
    // More, Right opens it on Select all, and Down moves to Find: tag 42.
    const struct {
        const char* name;
        std::vector<MenuPress> presses;
        std::optional<std::uint64_t> chosen;
    } cases[] = {
        {"Escape dismisses", {key(VK_ESCAPE)}, std::nullopt},
        {"a cancel to its owner dismisses", {cancel_owner()}, std::nullopt},
        {"Down and Enter choose the first", {key(VK_DOWN), key(VK_RETURN)}, 1},
        {"the separator is passed over", {key(VK_DOWN), key(VK_DOWN), key(VK_DOWN), key(VK_RETURN)}, 3},
        {"into the submenu", {key(VK_UP), key(VK_RIGHT), key(VK_DOWN), key(VK_RETURN)}, 42},
    };
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    // The same numbers as the Point given to show, turned into screen coordinates without any
    // scaling by DPI: the point is in physical pixels of the client area.
    POINT corner{40, 30};
    ::ClientToScreen(w->handle(), &corner);
    for (const auto& c : cases) {
        // A loop and popups for each case, so that an answer left over from one case cannot be
        // counted in the next.
        casement::EventLoop loop;
        // The popups put off their work through this function, so it must lead to the loop that
        // runs on the window's thread.
        auto popups = PopupMenus::create([&](std::function<void()> task) { loop.post(std::move(task)); });
        ASSERT_TRUE(popups) << popups.error().message;
        // A list and not one value, so that a second answer would show up as an extra element.
        std::vector<std::optional<std::uint64_t>> answers;
        std::atomic<bool> ran_while_open{false};
        // Runs on the user's thread while the main thread is inside the menu. The posted task asks
        // open() on the main thread, and the keys are held back until it has said yes.
        MenuUser user(w->handle(), c.presses, [&] {
            // The loop's tasks go on while the menu is open.
            loop.post([&] { ran_while_open = (*popups)->open(); });
            quorvanta::testing::wait_for([&] { return ran_while_open.load(); });
        });
        // Asked for from a task, as a page's call is.
        loop.post([&] {
            (*popups)->show(w->handle(), popup_menu(), Point{40, 30}, [&](std::optional<std::uint64_t> chosen) {
                answers.push_back(chosen);
                // A second answer would come in the same round of tasks.
                loop.post([&] { loop.quit(); });
            });
            EXPECT_FALSE((*popups)->open()) << "the menu shows only once the task is over";
        });
        run(loop);
        // Exactly one answer, equal to the case's choice, or one empty answer when the menu was
        // dismissed.
        EXPECT_EQ(answers, (std::vector<std::optional<std::uint64_t>>{c.chosen})) << c.name;
        EXPECT_TRUE(ran_while_open) << c.name;
        ASSERT_TRUE(user.seen()) << c.name;
        EXPECT_EQ(user.seen()->left, corner.x) << c.name << ": at the point in the client area";
        EXPECT_EQ(user.seen()->top, corner.y) << c.name;
        // The popups count as closed once the answer is in, so another could be shown.
        EXPECT_FALSE((*popups)->open()) << c.name;
    }
}

TEST_F(Menus, APopupAskedForWhileOneIsOpenIsDismissedAndTheFirstStillAnswers) {
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    casement::EventLoop loop;
    auto popups = PopupMenus::create([&](std::function<void()> task) { loop.post(std::move(task)); });
    ASSERT_TRUE(popups);
    std::vector<std::string> answers;
    // Makes a callback that notes which popup answered and with what: "first 2" is a choice of tag
    // 2 and "second -" a dismissal.
    auto answered = [&](const char* which) {
        return [&answers, which](std::optional<std::uint64_t> chosen) {
            answers.push_back(std::string(which) + (chosen ? std::to_string(*chosen) : "-"));
        };
    };
    // Written in the main thread's callback and polled by the user's thread.
    std::atomic<bool> second_answered{false};
    // Asks for the second popup while the first is open and presses nothing until that one is
    // answered. Then two Downs and Enter choose Copy, tag 2, in the first.
    MenuUser user(w->handle(), {key(VK_DOWN), key(VK_DOWN), key(VK_RETURN)}, [&] {
        loop.post([&] {
            (*popups)->show(w->handle(), popup_menu(), std::nullopt, [&](std::optional<std::uint64_t> chosen) {
                answered("second ")(chosen);
                second_answered = true;
            });
        });
        quorvanta::testing::wait_for([&] { return second_answered.load(); });
    });
    loop.post([&] {
        (*popups)->show(w->handle(), popup_menu(), std::nullopt, [&](std::optional<std::uint64_t> chosen) {
            answered("first ")(chosen);
            loop.post([&] { loop.quit(); });
        });
    });
    run(loop);
    // The order counts: the second is turned away while the first is still open, and the first is
    // neither closed nor robbed of its choice.
    EXPECT_EQ(answers, (std::vector<std::string>{"second -", "first 2"}));
}

TEST_F(Menus, APopupShowsAtThePointerWithoutAPoint) {
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    POINT pointer{};
    ::ClientToScreen(w->handle(), &pointer);
    // Moved well away from the client area's corner, so a popup placed there by default would not
    // pass for one placed at the pointer.
    pointer.x += 300;
    pointer.y += 200;
    ASSERT_TRUE(::SetCursorPos(pointer.x, pointer.y));
    casement::EventLoop loop;
    auto popups = PopupMenus::create([&](std::function<void()> task) { loop.post(std::move(task)); });
    ASSERT_TRUE(popups);
    int answers = 0;
    // No callback for while it is open: it notes where the menu is and then presses Escape, which
    // ends the loop through the dismissal.
    MenuUser user(w->handle(), {key(VK_ESCAPE)});
    loop.post([&] {
        (*popups)->show(w->handle(), popup_menu(), std::nullopt, [&](std::optional<std::uint64_t> chosen) {
            ++answers;
            EXPECT_EQ(chosen, std::nullopt);
            loop.post([&] { loop.quit(); });
        });
    });
    run(loop);
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(user.seen());
    EXPECT_EQ(user.seen()->left, pointer.x);
    EXPECT_EQ(user.seen()->top, pointer.y);
}

TEST_F(Menus, APopupThatCannotShowIsDismissedOnce) {
    casement::EventLoop loop;
    auto popups = PopupMenus::create([&](std::function<void()> task) { loop.post(std::move(task)); });
    ASSERT_TRUE(popups);
    auto w = MenuWindow::open();
    ASSERT_TRUE(w);
    // The handle is kept and its window destroyed on the next line, so it is a value that no
    // longer names a window.
    const HWND gone = w->handle();
    w.reset();
    MenuTree deep{{item(1, "leaf")}};
    // The leaf is one level and the loop adds max_depth more: 17 levels where 16 are allowed.
    for (std::size_t level = 0; level < NativeMenu::max_depth; ++level)
        deep = MenuTree{{submenu(1, "level", deep.entries)}};
    std::vector<std::string> answers;
    auto answer = [&](const char* which) {
        return [&answers, which](std::optional<std::uint64_t> chosen) {
            answers.push_back(std::string(which) + (chosen ? " chosen" : " dismissed"));
        };
    };
    loop.post([&] {
        (*popups)->show(gone, popup_menu(), std::nullopt, answer("no window"));
        (*popups)->show(nullptr, popup_menu(), std::nullopt, answer("no owner"));
        // Callers may rely on the callback never running inside show, even when the popup is
        // refused straight away.
        EXPECT_TRUE(answers.empty()) << "answered later, not inside the call";
        // Posted after both calls, so the dismissals they posted come first and are in the list
        // before the loop ends.
        loop.post([&] { loop.quit(); });
    });
    run(loop);
    EXPECT_EQ(answers, (std::vector<std::string>{"no window dismissed", "no owner dismissed"}));

    // A tree past the bounds over a live window.
    auto live = MenuWindow::open();
    ASSERT_TRUE(live);
    // A new loop, as the first one has already been told to quit. The second set of popups posts
    // to this one.
    casement::EventLoop again;
    auto more = PopupMenus::create([&](std::function<void()> task) { again.post(std::move(task)); });
    ASSERT_TRUE(more);
    again.post([&] {
        (*more)->show(live->handle(), deep, std::nullopt, answer("too deep"));
        again.post([&] { again.quit(); });
    });
    run(again);
    EXPECT_EQ(answers.back(), "too deep dismissed");
    // The two earlier dismissals and this one: the refused tree was answered once and the earlier
    // popups did not answer again.
    EXPECT_EQ(answers.size(), 3u);
}

}  // namespace
