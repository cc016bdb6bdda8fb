// Menu items' key chords as pages write them, read or refused.
#include "services/menu_accelerator.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using quorvanta::services::accelerator_text;
using quorvanta::services::parse_accelerator;

// The name becomes the test's suffix, so it has to be unique in its suite and made of characters
// googletest takes in a test name.
struct Chord {
    const char* text;
    const char* read;  // as accelerator_text writes the chord read
    const char* name;
};

// googletest finds this overload through the argument's namespace and shows the chord's text on
// failure, instead of the bytes of the struct.
void PrintTo(const Chord& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ValidAccelerator : public ::testing::TestWithParam<Chord> {};

// Checks the parse by writing the chord back with accelerator_text, so a case passes only if
// reading and writing agree on the modifiers and the key. The ASSERT ends the test before a
// refused chord is dereferenced, and shows the refusal's text.
TEST_P(ValidAccelerator, ReadsAsItsChord) {
    auto chord = parse_accelerator(GetParam().text);
    ASSERT_TRUE(chord) << chord.error();
    EXPECT_EQ(accelerator_text(*chord), GetParam().read);
}

// The plus sign is both separator and key: in `Ctrl++` the first one separates and the second is
// the key, written back as `Plus`, and a lone `+` is a key without modifiers. Aliases are written
// back under one name, so `Option+Cmd+I` becomes `Alt+Super+I`. Letter case and spaces around the
// parts do not matter.
INSTANTIATE_TEST_SUITE_P(
    Forms, ValidAccelerator,
    ::testing::Values(Chord{"CmdOrCtrl+Shift+K", "Ctrl+Shift+K", "CmdOrCtrlIsCtrl"},
                      Chord{"CommandOrControl+Q", "Ctrl+Q", "CommandOrControlIsCtrl"},
                      Chord{"Control+Alt+Delete", "Ctrl+Alt+Delete", "ControlAltDelete"},
                      Chord{"alt+f4", "Alt+F4", "AnyCase"},
                      Chord{"Shift+F24", "Shift+F24", "F24"},
                      Chord{"Option+Cmd+I", "Alt+Super+I", "OptionIsAltCmdIsSuper"},
                      Chord{"Meta+ArrowUp", "Super+Up", "MetaIsSuperArrowUpIsUp"},
                      Chord{"Super+Space", "Super+Space", "Space"},
                      Chord{"Ctrl++", "Ctrl+Plus", "PlusSign"},
                      Chord{"Ctrl+Plus", "Ctrl+Plus", "PlusNamed"},
                      Chord{"+", "Plus", "PlusAlone"},
                      Chord{"Ctrl+-", "Ctrl+Minus", "MinusSign"},
                      Chord{"Ctrl+,", "Ctrl+Comma", "CommaSign"},
                      Chord{"Ctrl+.", "Ctrl+Period", "PeriodSign"},
                      Chord{"Ctrl+/", "Ctrl+Slash", "SlashSign"},
                      Chord{" Ctrl + Q ", "Ctrl+Q", "SpacesAround"},
                      Chord{"Esc", "Escape", "EscIsEscape"},
                      Chord{"Return", "Enter", "ReturnIsEnter"},
                      Chord{"Shift+Del", "Shift+Delete", "DelIsDelete"},
                      Chord{"ctrl+pageup", "Ctrl+PageUp", "PageUp"},
                      Chord{"7", "7", "DigitAlone"}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds its texts as std::string, unlike Chord, because the case of the overlong chord builds its
// text at run time.
struct Refusal {
    std::string text;
    std::string error;
    const char* name;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << '"' << r.text << '"'; }

class InvalidAccelerator : public ::testing::TestWithParam<Refusal> {};

// The message of ASSERT_FALSE is evaluated only when the check fails, which is when there is a
// chord to write. After it the result is known to hold an error, so error() may be read.
TEST_P(InvalidAccelerator, IsRefusedSayingWhy) {
    auto chord = parse_accelerator(GetParam().text);
    ASSERT_FALSE(chord) << accelerator_text(*chord);
    EXPECT_EQ(chord.error(), GetParam().error);
}

// The whole message is compared, so the wording is part of what is tested. A repeated modifier is
// named as its second place spells it: `Ctrl+CmdOrCtrl+A` blames `CmdOrCtrl`, since both mean
// Ctrl. In `A+Ctrl` the bad first part is reported, not the lack of a key at the end. F24 is read
// by the other suite, so F25 here is the first number past the range. The last case has 5 + 96 =
// 101 characters, one more than the limit.
INSTANTIATE_TEST_SUITE_P(
    Forms, InvalidAccelerator,
    ::testing::Values(
        Refusal{"", "an accelerator needs a key", "Empty"},
        Refusal{"   ", "an accelerator needs a key", "Blank"},
        Refusal{"Ctrl+", "accelerator `Ctrl+` has no key", "TrailingPlus"},
        Refusal{"Ctrl+Shift", "accelerator `Ctrl+Shift` has no key", "OnlyModifiers"},
        Refusal{"Ctrl++A", "accelerator `Ctrl++A` has an empty part", "EmptyPart"},
        Refusal{"Shift+Shift+A", "modifier `Shift` appears twice in accelerator `Shift+Shift+A`", "ModifierTwice"},
        Refusal{"Ctrl+CmdOrCtrl+A", "modifier `CmdOrCtrl` appears twice in accelerator `Ctrl+CmdOrCtrl+A`",
                "CmdOrCtrlIsCtrl"},
        Refusal{"Command+Super+A", "modifier `Super` appears twice in accelerator `Command+Super+A`", "CommandIsSuper"},
        Refusal{"Hyper+A",
                "`Hyper` is not a modifier in accelerator `Hyper+A`: the modifiers are Ctrl, Alt, Shift, Super and "
                "CmdOrCtrl, and the one key comes last",
                "UnknownModifier"},
        Refusal{"A+Ctrl",
                "`A` is not a modifier in accelerator `A+Ctrl`: the modifiers are Ctrl, Alt, Shift, Super and "
                "CmdOrCtrl, and the one key comes last",
                "KeyFirst"},
        Refusal{"Ctrl+A+B",
                "`A` is not a modifier in accelerator `Ctrl+A+B`: the modifiers are Ctrl, Alt, Shift, Super and "
                "CmdOrCtrl, and the one key comes last",
                "TwoKeys"},
        Refusal{"Ctrl+AB", "unknown key `AB` in accelerator `Ctrl+AB`", "TwoLetters"},
        Refusal{"Ctrl+F25", "unknown key `F25` in accelerator `Ctrl+F25`", "PastF24"},
        Refusal{"Ctrl+F0", "unknown key `F0` in accelerator `Ctrl+F0`", "F0"},
        Refusal{"Ctrl+F01", "unknown key `F01` in accelerator `Ctrl+F01`", "LeadingZero"},
        Refusal{"Ctrl+\xc3\xa9", "unknown key `\xc3\xa9` in accelerator `Ctrl+\xc3\xa9`", "NotAsciiKey"},
        Refusal{"Ctrl+" + std::string(96, 'A'), "an accelerator is at most 100 characters", "TooLong"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
