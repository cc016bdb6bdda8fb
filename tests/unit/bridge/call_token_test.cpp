/*
 * Pins down the text form of call tokens and how a presented text is compared with one. The
 * encoder tests fix the byte order and alphabet with known vectors. The token tests then use both
 * ways to get a token, drawn at random or built from a given text, and read or match its text.
 */
#include "bridge/call_token.hpp"

#include <gtest/gtest.h>

#include <array>

namespace quorvanta::bridge {
namespace {

TEST(Z85, EncodesTheReferenceVector) {
    const std::array<std::uint8_t, 8> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    EXPECT_EQ(z85_encode(bytes), "HelloWorld");
}

TEST(Z85, EncodesExtremes) {
    // Z85 reads four bytes as one big-endian number and writes five base-85 digits. For 0xffffffff
    // the first digit is 4294967295 / 85^4 = 82, which the alphabet writes as '%'.
    const std::array<std::uint8_t, 4> zeros{0, 0, 0, 0}, ones{0xff, 0xff, 0xff, 0xff};
    EXPECT_EQ(z85_encode(zeros), "00000");
    EXPECT_EQ(z85_encode(ones), "%nSc0");
}

TEST(CallToken, IsTwentyZ85CharactersAndFreshPerDraw) {
    const auto a = CallToken::generate(), b = CallToken::generate();
    const std::string& text = a.text_for_invocation_script();
    // Five characters stand for four bytes, so twenty characters carry 16 bytes.
    EXPECT_EQ(text.size(), 20u);
    EXPECT_EQ(text.find_first_not_of(
                  "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#"),
              std::string::npos);
    EXPECT_NE(text, b.text_for_invocation_script());
}

TEST(CallToken, MatchesOnlyTheExactText) {
    const auto token = CallToken::from_text(casement::make_test_key(), "0123456789abcdefghij");
    struct Case {
        std::string presented;
        bool matches;
    };
    // The last case passes its length, 21, to keep the trailing NUL; without it the string would
    // end at the NUL and equal the matching text.
    for (const auto& [presented, matches] : std::vector<Case>{{"0123456789abcdefghij", true},
                                                               {"0123456789abcdefghiJ", false},
                                                               {"0123456789abcdefghi", false},
                                                               {"0123456789abcdefghijk", false},
                                                               {"", false},
                                                               {std::string("0123456789abcdefghij\0", 21), false}})
        EXPECT_EQ(token.matches(presented), matches) << presented;
}

}  // namespace
}  // namespace quorvanta::bridge
