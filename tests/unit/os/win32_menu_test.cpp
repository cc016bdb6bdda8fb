// What the Win32 menus and tray icons make of their input, without windows:
// chords as accelerator-table entries, entries' texts, and what a tray
// icon's callback means.
#include "win32/menu_accelerators.hpp"
#include "win32/native_menu.hpp"
#include "win32/tray_icon_win32.hpp"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

// Found by argument-dependent lookup from inside std::vector's comparison.
bool operator==(const ACCEL& a, const ACCEL& b) { return a.fVirt == b.fVirt && a.key == b.key && a.cmd == b.cmd; }

namespace casement::win32 {
namespace {

// The flags come in the order ctrl, alt, shift, super, matching Accelerator's own fields, and
// default to false, so chord("F1") is the bare key and chord("K", true, false, true) is
// Ctrl+Shift+K.
Accelerator chord(std::string key, bool ctrl = false, bool alt = false, bool shift = false, bool super = false) {
    return Accelerator{ctrl, alt, shift, super, std::move(key)};
}

// Each expected entry carries FVIRTKEY, so its key is a virtual-key code and not a character. The
// 7 is the command number given to accels_of, which has to come back in each entry made for the
// chord, including the second one that Plus, Minus and Slash get for the keypad.
TEST(MenuAccelerators, ChordsBecomeVirtualKeyEntriesWithTheirModifiers) {
    // A constant, so that `virt | FCONTROL`, which is an int, can fill the BYTE field inside
    // braces without counting as a narrowing conversion.
    constexpr BYTE virt = FVIRTKEY;
    const struct {
        Accelerator chord;
        std::vector<ACCEL> entries;
    } cases[] = {
        {chord("K", true, false, true), {{virt | FCONTROL | FSHIFT, 'K', 7}}},
        {chord("0", false, true), {{virt | FALT, '0', 7}}},
        {chord("F1"), {{virt, VK_F1, 7}}},
        {chord("F24", true), {{virt | FCONTROL, VK_F24, 7}}},
        {chord("Enter", true), {{virt | FCONTROL, VK_RETURN, 7}}},
        {chord("Escape"), {{virt, VK_ESCAPE, 7}}},
        {chord("Backspace", true, true), {{virt | FCONTROL | FALT, VK_BACK, 7}}},
        {chord("Delete"), {{virt, VK_DELETE, 7}}},
        {chord("PageUp", true), {{virt | FCONTROL, VK_PRIOR, 7}}},
        {chord("PageDown", true), {{virt | FCONTROL, VK_NEXT, 7}}},
        {chord("Left", false, true), {{virt | FALT, VK_LEFT, 7}}},
        {chord("Comma", true), {{virt | FCONTROL, VK_OEM_COMMA, 7}}},
        {chord("Period", true), {{virt | FCONTROL, VK_OEM_PERIOD, 7}}},
        // The keypad's own keys choose the same entry.
        {chord("Plus", true), {{virt | FCONTROL, VK_OEM_PLUS, 7}, {virt | FCONTROL, VK_ADD, 7}}},
        {chord("Minus", true), {{virt | FCONTROL, VK_OEM_MINUS, 7}, {virt | FCONTROL, VK_SUBTRACT, 7}}},
        {chord("Slash", true), {{virt | FCONTROL, VK_OEM_2, 7}, {virt | FCONTROL, VK_DIVIDE, 7}}},
        // The Windows key's chords are the shell's; unknown keys have no entry.
        {chord("K", true, false, false, true), {}},
        {chord("k", true), {}},
        {chord("F25"), {}},
        {chord("F0"), {}},
        {chord(""), {}},
    };
    // The vectors compare in order, so the main keyboard's entry has to come before the keypad's.
    // A chord that can't be an accelerator is expected to give an empty vector, not an entry with
    // key 0.
    for (const auto& c : cases) EXPECT_EQ(accels_of(c.chord, 7), c.entries) << "key `" << c.chord.key << "`";
}

TEST(MenuAccelerators, AKeyNamesTheFirstEntryWithExactlyItsModifiers) {
    // Each entry has its own command, so the answer tells which one matched. Commands 2 and 3
    // share Ctrl+K on purpose: the lookup has to stop at the earlier one. Ctrl+Shift+K stands
    // before both, which shows that it isn't taken for a plain Ctrl+K.
    const AcceleratorTable table({{FVIRTKEY | FCONTROL | FSHIFT, 'K', 1},
                                  {FVIRTKEY | FCONTROL, 'K', 2},
                                  {FVIRTKEY | FCONTROL, 'K', 3},
                                  {FVIRTKEY, VK_F5, 4},
                                  {FVIRTKEY | FALT, VK_F5, 5}});
    ASSERT_NE(table.handle(), nullptr);
    const struct {
        WORD key;
        BYTE modifiers;
        // Empty when no entry has exactly these modifiers. Ctrl+Alt+Shift+K finds nothing,
        // although the table has entries for K with fewer modifiers.
        std::optional<WORD> command;
    } cases[] = {
        {'K', modifier_flags(true, false, true), 1},
        {'K', modifier_flags(true, false, false), 2},  // the first of two alike
        {'K', modifier_flags(false, false, true), std::nullopt},
        {'K', modifier_flags(true, true, true), std::nullopt},
        {'K', 0, std::nullopt},
        {VK_F5, 0, 4},
        {VK_F5, modifier_flags(false, true, false), 5},
        {VK_F5, modifier_flags(true, false, false), std::nullopt},
        {'L', modifier_flags(true, false, false), std::nullopt},
    };
    // The modifiers may leave out FVIRTKEY: 0 with VK_F5 still finds command 4, whose entry has
    // that flag alone. They are printed as an int because a BYTE would go to the stream as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(table.command_for(c.key, c.modifiers), c.command) << c.key << " " << int(c.modifiers);
    // Without entries there is no table, so whoever uses the handle has to expect null for a menu
    // that has no chords.
    EXPECT_EQ(AcceleratorTable(std::vector<ACCEL>{}).handle(), nullptr);
}

// Each control character becomes one space, so "\r\n" gives two. The tab between text and chord is
// then the only one left, and Windows starts the right-hand column at it. An empty text with a
// chord still gets that tab.
TEST(MenuItemText, NoMnemonicsNoControlsBoundedThenTheChord) {
    const struct {
        const char* why;
        // A std::string and not a pointer, so that a NUL inside the text survives. The case with
        // "\r\n" and "\0" passes its length, 6, for the same reason: the literal alone would end
        // at the NUL.
        std::string text;
        std::optional<std::string> chord;
        std::wstring shown;
    } cases[] = {
        {"plain", "Open", std::nullopt, L"Open"},
        {"with its chord", "Open", "Ctrl+O", L"Open\tCtrl+O"},
        {"an ampersand is shown, not a mnemonic", "Save & Quit", std::nullopt, L"Save && Quit"},
        {"ampersands doubled", "&&&", "Alt+F4", L"&&&&&&\tAlt+F4"},
        {"a tab would start the chord's column", "a\tb", std::nullopt, L"a b"},
        {"line breaks and NUL as spaces", std::string("a\r\nb\0c", 6), std::nullopt, L"a  b c"},
        {"invalid UTF-8 repaired", "caf\xC3", std::nullopt, L"caf\uFFFD"},
        {"beyond the BMP", "\xF0\x9F\x93\x84 File", std::nullopt, L"\U0001F4C4 File"},
        {"empty", "", "F5", L"\tF5"},
    };
    for (const auto& c : cases) EXPECT_EQ(menu_item_text(c.text, c.chord), c.shown) << c.why;

    // The bound counts the text before its ampersands are doubled. Of the 1000, max_label_units -
    // 1 are kept and the ellipsis takes the last unit; doubling then gives 2 * (max_label_units -
    // 1) ampersands. The chord isn't counted in the bound and follows whole.
    const auto cut = menu_item_text(std::string(1000, '&'), "Ctrl+A");
    EXPECT_EQ(cut, std::wstring(2 * (max_label_units - 1), L'&') + L"\u2026\tCtrl+A") << "the text is bounded";
}

TEST(TrayCallbacks, EachCallbackAsAnEventTheMenuItAsksForAndTheIcon) {
    using Kind = TrayEvent::Kind;
    using Button = TrayEvent::Button;
    using State = TrayEvent::ButtonState;
    using Menu = TrayCallback::Menu;
    // The position is the same in each expected event because it comes from the callback's anchor,
    // not from the message. Entering and leaving involve no button, yet their events are compared
    // in full, so they have to carry left and up.
    const auto event = [](Kind kind, Button button, State state) {
        TrayEvent happened;
        happened.kind = kind;
        happened.button = button;
        happened.state = state;
        happened.position = Point{-300, 1070};
        return happened;
    };
    // Event and menu are separate answers, and a callback may give one, both or neither. A mouse
    // click is already reported by its button messages, so NIN_SELECT adds only the menu, while
    // NIN_KEYSELECT has no button message behind it and has to supply the click too.
    const struct {
        const char* why;
        WORD message;
        std::optional<TrayEvent> event;
        Menu menu;
    } cases[] = {
        {"left down", WM_LBUTTONDOWN, event(Kind::click, Button::left, State::down), Menu::none},
        {"left up", WM_LBUTTONUP, event(Kind::click, Button::left, State::up), Menu::none},
        {"right down", WM_RBUTTONDOWN, event(Kind::click, Button::right, State::down), Menu::none},
        {"right up", WM_RBUTTONUP, event(Kind::click, Button::right, State::up), Menu::none},
        {"middle down", WM_MBUTTONDOWN, event(Kind::click, Button::middle, State::down), Menu::none},
        {"middle up", WM_MBUTTONUP, event(Kind::click, Button::middle, State::up), Menu::none},
        {"left double", WM_LBUTTONDBLCLK, event(Kind::double_click, Button::left, State::down), Menu::none},
        {"right double", WM_RBUTTONDBLCLK, event(Kind::double_click, Button::right, State::down), Menu::none},
        {"pointer over the icon", NIN_POPUPOPEN, event(Kind::enter, Button::left, State::up), Menu::none},
        {"pointer gone", NIN_POPUPCLOSE, event(Kind::leave, Button::left, State::up), Menu::none},
        {"context menu", WM_CONTEXTMENU, std::nullopt, Menu::context},
        {"selected by a click", NIN_SELECT, std::nullopt, Menu::select},
        {"selected by the keyboard", NIN_KEYSELECT, event(Kind::click, Button::left, State::up), Menu::select},
        {"moves", WM_MOUSEMOVE, std::nullopt, Menu::none},
        {"balloons", NIN_BALLOONUSERCLICK, std::nullopt, Menu::none},
    };
    // The anchor's x and y as short integers: left of and below the primary monitor.
    const WPARAM anchor = MAKEWPARAM(static_cast<WORD>(-300), 1070);
    for (const auto& c : cases) {
        // The low word of lParam is the message and the high word the icon's id. With its top bit
        // set, 0xFFFE shows that the id is read unsigned; sign extension would turn it into
        // 0xFFFFFFFE.
        const auto callback = decode_tray_callback(anchor, MAKELPARAM(c.message, 0xFFFE));
        EXPECT_EQ(callback.icon, 0xFFFEu) << c.why;
        // As a WORD, -300 is 65236. Reading the coordinate as unsigned would put the anchor far to
        // the right instead of left of the primary monitor.
        EXPECT_EQ(callback.anchor, (Point{-300, 1070})) << c.why;
        EXPECT_EQ(callback.menu, c.menu) << c.why;
        // This has to be an ASSERT, since the lines below dereference callback.event whenever the
        // case expects an event.
        ASSERT_EQ(callback.event.has_value(), c.event.has_value()) << c.why;
        if (!c.event) continue;
        EXPECT_EQ(callback.event->kind, c.event->kind) << c.why;
        EXPECT_EQ(callback.event->button, c.event->button) << c.why;
        EXPECT_EQ(callback.event->state, c.event->state) << c.why;
        EXPECT_EQ(callback.event->position, c.event->position) << c.why;
        EXPECT_FALSE(callback.event->rect) << c.why;
    }
}

// The flag stands for the menu being wanted on a selection. It matters for Menu::select alone: a
// context request shows the menu with or without it, and Menu::none doesn't show it even when it
// is set.
TEST(TrayCallbacks, TheContextMenuAlwaysShowsTheMenuASelectionOnlyWhenAsked) {
    using Menu = TrayCallback::Menu;
    EXPECT_TRUE(shows_menu(Menu::context, false));
    EXPECT_TRUE(shows_menu(Menu::context, true));
    EXPECT_TRUE(shows_menu(Menu::select, true));
    EXPECT_FALSE(shows_menu(Menu::select, false));
    EXPECT_FALSE(shows_menu(Menu::none, true));
}

TEST(TrayTooltip, FitsTheIconsFieldWithItsTerminator) {
    NOTIFYICONDATAW data{};
    // One unit is kept for the terminating NUL. With a field of 128 units room is 127, and a text
    // of exactly 127 still fits whole.
    const std::size_t room = std::size(data.szTip) - 1;
    EXPECT_EQ(tray_tooltip("Quorvanta"), L"Quorvanta");
    EXPECT_EQ(tray_tooltip(std::string(room, 'x')), std::wstring(room, L'x'));
    // One unit too many costs two characters, since the ellipsis needs a place as well: of 128,
    // 126 stay and the ellipsis makes 127. In the next check the surrogate pair fills units 126
    // and 127, so a cut after 126 would keep half of it; 125 stay instead, and the result is one
    // unit short of the room.
    EXPECT_EQ(tray_tooltip(std::string(room + 1, 'x')), std::wstring(room - 1, L'x') + L"\u2026");
    // A surrogate pair never split: U+1F4C4 straddling the cut goes whole.
    EXPECT_EQ(tray_tooltip(std::string(room - 2, 'x') + "\xF0\x9F\x93\x84" + "yy"),
              std::wstring(room - 2, L'x') + L"\u2026");
}

}  // namespace
}  // namespace casement::win32
