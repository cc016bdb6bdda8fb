// The texts the desktop shows for menus and icons: a chord beside its entry,
// and text cut to a fixed UTF-16 field (a tray icon's tooltip).
#include "accelerator_text.hpp"
#include "utf16_cut.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace casement {
namespace {

// Checks two text conversions with tables of cases: a key chord to the text shown for it, and a
// UTF-8 string to one that fits a given number of UTF-16 units. The chord helper and repeat build
// the inputs, and a loop in each test runs its table and names the failing case. The cut is also
// measured with utf16_units, so its result is held to the limit as well as to the expected text.
Accelerator chord(std::string key, bool ctrl = false, bool alt = false, bool shift = false, bool super = false) {
    // The flags go in the order ctrl, alt, shift, super, with the key last: chord("K", true,
    // false, true) is Ctrl+Shift+K.
    return Accelerator{ctrl, alt, shift, super, std::move(key)};
}

TEST(AcceleratorText, ModifiersInWindowsOrderThenTheKeyAsWindowsWritesIt) {
    const struct {
        Accelerator chord;
        // Empty means that the chord must get no text at all, which is different from an empty
        // text.
        std::optional<std::string> shown;
    } cases[] = {
        {chord("K", true, false, true), "Ctrl+Shift+K"},
        {chord("K", true, true, true, true), "Win+Ctrl+Alt+Shift+K"},
        {chord("F4", false, true), "Alt+F4"},
        {chord("F24"), "F24"},
        {chord("7", true), "Ctrl+7"},
        {chord("Escape"), "Esc"},
        {chord("Delete", false, false, true), "Shift+Del"},
        {chord("Insert", true), "Ctrl+Ins"},
        {chord("PageDown", true), "Ctrl+PgDn"},
        {chord("PageUp", true), "Ctrl+PgUp"},
        {chord("Plus", true), "Ctrl+Plus"},
        {chord("Minus", true), "Ctrl+Minus"},
        {chord("Comma", true), "Ctrl+,"},
        {chord("Period", true), "Ctrl+."},
        {chord("Slash", true), "Ctrl+/"},
        {chord("Enter", false, true), "Alt+Enter"},
        {chord("Backspace", true), "Ctrl+Backspace"},
        {chord("Space", true), "Ctrl+Space"},
        {chord("Left", false, true), "Alt+Left"},
        // Nothing the parser does not write: no text for a chord nobody binds.
        {chord("k", true), std::nullopt},
        {chord("F0"), std::nullopt},
        {chord("F25"), std::nullopt},
        {chord("F01"), std::nullopt},
        {chord("Ctrl", true), std::nullopt},
        {chord("", true), std::nullopt},
        {chord("KK", true), std::nullopt},
        {chord("escape"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(accelerator_text(c.chord), c.shown) << "key `" << c.chord.key << "`";
}

// Needed for multi-byte characters, since std::string's fill constructor repeats a single byte
// only.
std::string repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

TEST(Utf16Cut, WholeWhenItFitsElseCutAtACharacterWithAnEllipsis) {
    // Three bytes in UTF-8 but one unit in UTF-16, so a cut text keeps at most units - 1 of its
    // own: 128 letters at a limit of 127 become 126 and the ellipsis.
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string emoji = "\xF0\x9F\x93\x84";  // U+1F4C4: a surrogate pair in UTF-16
    const std::string e_acute = "\xC3\xA9";         // two bytes, one unit
    const struct {
        const char* why;
        std::string text;
        // The limit in UTF-16 units, with the ellipsis counted in it.
        std::size_t units;
        // A pair is never split, so a cut may end below the limit. 125 letters, a pair and "b"
        // make 128 units; 126 may stay, which would halve the pair, so 125 and the ellipsis
        // remain. With 124 letters the pair ends exactly at 126 and stays, giving 127.
        std::string expected;
    } cases[] = {
        {"fits exactly", std::string(127, 'a'), 127, std::string(127, 'a')},
        {"one over", std::string(128, 'a'), 127, std::string(126, 'a') + ellipsis},
        {"empty", "", 127, ""},
        {"counted in units, not bytes", std::string(100, 'a') + repeat(e_acute, 27), 127,
         std::string(100, 'a') + repeat(e_acute, 27)},
        {"two-byte characters cut", repeat(e_acute, 128), 127, repeat(e_acute, 126) + ellipsis},
        {"a pair that fits whole", std::string(125, 'a') + emoji, 127, std::string(125, 'a') + emoji},
        {"a pair across the cut goes whole", std::string(125, 'a') + emoji + "b", 127,
         std::string(125, 'a') + ellipsis},
        {"a pair just before the ellipsis stays", std::string(124, 'a') + emoji + "bc", 127,
         std::string(124, 'a') + emoji + ellipsis},
        {"invalid UTF-8 repaired", "a\xFF" "b", 127, "a\xEF\xBF\xBD" "b"},
        {"no room at all", "abc", 0, ""},
        {"room for the ellipsis only", "abc", 1, ellipsis},
    };
    for (const auto& c : cases) {
        const auto cut = cut_to_utf16_units(c.text, c.units);
        EXPECT_EQ(cut, c.expected) << c.why;
        EXPECT_LE(utf16_units(cut), c.units) << c.why;
    }
}

}  // namespace
}  // namespace casement
