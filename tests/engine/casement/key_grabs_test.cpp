// Which keycodes and modifier bits the window's chords are grabbed with, on
// a keyboard map like a US layout's, and which chord a grabbed press is.
#include "x11/key_grabs.hpp"
#include "support/test_name.hpp"

#include <gtest/gtest.h>

#include <set>

namespace casement::x11 {
namespace {

// Shift, lock and control have fixed bits in the X protocol. The bits for Alt, Super and Num Lock
// depend on the keyboard, which is why those three are also fields of the map below.
constexpr std::uint16_t shift = 1, lock = 2, control = 4, alt = 8, num_lock = 16, super = 64;

// Keycode → plain and shifted keysyms, as `xmodmap -pke` shows a US layout.
KeyboardMap us_keyboard() {
    KeyboardMap keyboard;
    keyboard.min_keycode = 8;
    keyboard.keysyms_per_keycode = 2;
    // Keycodes 8 to 255 make 248 keys with two keysyms each. Keycode 45 sits at 2 * (45 - 8) = 74,
    // with its shifted symbol at 75. Zero means that there is no symbol.
    keyboard.keysyms.assign(2 * 248, 0);
    auto set = [&](int keycode, std::uint32_t plain, std::uint32_t shifted) {
        keyboard.keysyms[2 * (keycode - 8)] = plain;
        keyboard.keysyms[2 * (keycode - 8) + 1] = shifted;
    };
    set(10, '1', '!');
    set(21, '=', '+');
    set(36, 0xff0d, 0);  // Return
    set(38, 'a', 'A');
    set(45, 'k', 'K');
    set(58, 'm', 'M');
    set(67, 0xffbe, 0);  // F1
    set(70, 0xffc1, 0);  // F4
    set(86, 0xffab, 0);  // KP_Add: another symbol than Plus
    keyboard.alt = alt;
    keyboard.super = super;
    keyboard.num_lock = num_lock;
    return keyboard;
}

using Combos = std::set<std::pair<int, int>>;  // keycode, modifiers

// The grabs are the complete expected set; an empty one means that the chord must not be grabbed
// at all.
struct GrabCase {
    const char* name;
    std::vector<Accelerator> chords;
    KeyboardMap keyboard;
    Combos grabs;
};
void PrintTo(const GrabCase& c, std::ostream* out) { *out << c.name; }

// A grab matches the modifier state exactly, locks included, so a chord needs one grab for each
// lock state. Ctrl on keycode 45 gives modifiers 4, 6, 20 and 22; without a known Num Lock bit
// just 4 and 6 remain.
Combos with_locks(int keycode, int modifiers, bool num_lock_known = true) {
    Combos combos{{keycode, modifiers}, {keycode, modifiers | lock}};
    if (num_lock_known) combos.insert({{keycode, modifiers | num_lock}, {keycode, modifiers | lock | num_lock}});
    return combos;
}

// Works on a copy of the map. A modifier of 0 stands for a keyboard that does not have it.
KeyboardMap without(KeyboardMap keyboard, std::uint16_t KeyboardMap::*modifier) {
    keyboard.*modifier = 0;
    return keyboard;
}

// Puts K on both levels of keycode 45. Ctrl+K must still be grabbed without Shift, although the
// capital is found there.
KeyboardMap capitals_first() {
    auto keyboard = us_keyboard();
    keyboard.keysyms[2 * (45 - 8)] = 'K';
    return keyboard;
}

class Grabs : public ::testing::TestWithParam<GrabCase> {};
TEST_P(Grabs, KeycodesAndModifiers) {
    // Collected into a set, so the order in which grabs_for lists them does not matter.
    Combos got;
    for (const auto& grab : grabs_for(GetParam().chords, GetParam().keyboard)) got.insert({grab.keycode, grab.modifiers});
    EXPECT_EQ(got, GetParam().grabs);
}
// Plus exists only on the shifted level of keycode 21, so its grab includes Shift although the
// chord does not name it. With no Alt bit the result must be empty: dropping the modifier instead
// would grab plain F4.
INSTANTIATE_TEST_SUITE_P(
    Chords, Grabs,
    ::testing::Values(
        GrabCase{"ctrl shift letter", {{.ctrl = true, .shift = true, .key = "K"}}, us_keyboard(),
                 with_locks(45, control | shift)},
        GrabCase{"a capital listed first", {{.ctrl = true, .key = "K"}}, capitals_first(), with_locks(45, control)},
        GrabCase{"a key on a shifted level takes shift", {{.ctrl = true, .key = "Plus"}}, us_keyboard(),
                 with_locks(21, control | shift)},
        GrabCase{"alt function key", {{.alt = true, .key = "F4"}}, us_keyboard(), with_locks(70, alt)},
        GrabCase{"super digit", {{.super = true, .key = "1"}}, us_keyboard(), with_locks(10, super)},
        GrabCase{"no alt on the keyboard", {{.alt = true, .key = "F4"}}, without(us_keyboard(), &KeyboardMap::alt),
                 {}},
        GrabCase{"no num lock on the keyboard", {{.ctrl = true, .key = "Enter"}},
                 without(us_keyboard(), &KeyboardMap::num_lock), with_locks(36, control, false)},
        GrabCase{"a key the keyboard lacks", {{.ctrl = true, .key = "F9"}}, us_keyboard(), {}},
        GrabCase{"a key no parser writes", {{.ctrl = true, .key = "Fn"}}, us_keyboard(), {}},
        GrabCase{"the same chord twice", {{.ctrl = true, .key = "A"}, {.ctrl = true, .key = "A"}}, us_keyboard(),
                 with_locks(38, control)}),
    [](const auto& info) { return quorvanta::testing::test_name(info.param.name); });

TEST(Grabs, OfTheSameChordTwiceTheFirstIsTaken) {
    const std::vector<Accelerator> chords{{.ctrl = true, .key = "A"}, {.ctrl = true, .key = "M"}, {.ctrl = true, .key = "A"}};
    std::set<std::size_t> taken;
    // The accelerator is the index of the chord in the list given. Entry 2 repeats entry 0, so
    // index 2 must not turn up.
    for (const auto& grab : grabs_for(chords, us_keyboard())) taken.insert(grab.accelerator);
    EXPECT_EQ(taken, (std::set<std::size_t>{0, 1}));
}

TEST(Pressed, TheChordOfAGrabbedPressWhateverTheLocks) {
    const auto keyboard = us_keyboard();
    // The first two chords share keycode 45, so only the Shift bit tells them apart.
    const std::vector<Accelerator> chords{{.ctrl = true, .key = "K"}, {.ctrl = true, .shift = true, .key = "K"},
                                          {.ctrl = true, .key = "Plus"}};
    const auto grabs = grabs_for(chords, keyboard);
    // The chord is an index into the list above, or empty when the press belongs to none of them.
    struct Case {
        int keycode, state;
        std::optional<std::size_t> chord;
    };
    // Lock bits are ignored, but an extra Alt or a missing Ctrl means no match. Keycode 38 is a
    // real key that no chord here uses.
    for (auto c : {Case{45, control, 0}, Case{45, control | shift, 1}, Case{45, control | lock | num_lock, 0},
                   Case{45, control | shift | lock, 1}, Case{21, control | shift, 2}, Case{45, control | alt, {}},
                   Case{45, 0, {}}, Case{38, control, {}},
                   // Mouse buttons held and unknown modifier bits are no part of a chord.
                   Case{45, control | 0x100 | 32, 0}})
        EXPECT_EQ(pressed(grabs, static_cast<std::uint8_t>(c.keycode), static_cast<std::uint16_t>(c.state), keyboard),
                  c.chord)
            << c.keycode << " with " << c.state;
}

TEST(GrabChanges, OnlyTheKeysThatChangeAreGrabbedOrLetGo) {
    const auto keyboard = us_keyboard();
    const std::vector<Accelerator> before{{.ctrl = true, .key = "K"}, {.ctrl = true, .key = "A"}};
    // K moved to another entry, A gone, M new.
    const std::vector<Accelerator> after{{.ctrl = true, .key = "M"}, {.ctrl = true, .key = "K"}};
    // Grabs are compared by keycode and modifiers, not by their entry in the list. K moves from
    // entry 0 to entry 1 and so appears in neither result, while M and A each show up with all
    // four lock states.
    auto changes = grab_changes(grabs_for(before, keyboard), grabs_for(after, keyboard));
    Combos taken, freed;
    for (const auto& g : changes.taken) taken.insert({g.keycode, g.modifiers});
    for (const auto& g : changes.freed) freed.insert({g.keycode, g.modifiers});
    EXPECT_EQ(taken, with_locks(58, control));
    EXPECT_EQ(freed, with_locks(38, control));

    const auto same = grabs_for(before, keyboard);
    auto none = grab_changes(same, same);
    EXPECT_TRUE(none.taken.empty() && none.freed.empty()) << "the same menu again, or the same keyboard map";
}

}  // namespace
}  // namespace casement::x11
