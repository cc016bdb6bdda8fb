#include "bridge/wire.hpp"

#include <gtest/gtest.h>

namespace quorvanta::bridge {
namespace {

using nlohmann::json;

// Everything but the kept integer literals reads exactly as the library's own
// reader reads it, errors included.
struct Text {
    const char* name;
    std::string text;
};

void PrintTo(const Text& t, std::ostream* os) { *os << ::testing::PrintToString(t.text); }

class ReadsLikeTheLibrary : public ::testing::TestWithParam<Text> {};

TEST_P(ReadsLikeTheLibrary, SameValueOrSameError) {
    const std::string& text = GetParam().text;
    std::expected<json, std::string> library;
    try {
        library = json::parse(text);
    } catch (const json::exception& e) {
        library = std::unexpected(std::string(e.what()));
    }
    auto ours = parse_json(text);
    ASSERT_EQ(ours.has_value(), library.has_value()) << text;
    if (ours) EXPECT_EQ(*ours, *library) << text;
    else EXPECT_EQ(ours.error(), library.error()) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadsLikeTheLibrary,
    ::testing::Values(Text{"nested", R"({"a":[1,[2,{"b":[]}],{"c":{"d":null}}],"e":"x\"-0"})"},
                      Text{"nested_arrays", R"([[[]],[{}],[1,2,3]])"}, Text{"repeated_key", R"({"k":1,"k":2})"},
                      Text{"escapes_and_surrogate_pair", R"("Zo\u00eb \ud83d\ude00")"},
                      Text{"largest_unsigned", "18446744073709551615"}, Text{"smallest_signed", "-9223372036854775808"},
                      Text{"numbers_and_literals", R"([0.5,-1.5e-7,1E3,0,-1,true,false,null])"},
                      Text{"surrounding_whitespace", "  42 "}, Text{"empty", ""}, Text{"unclosed_object", "{"},
                      Text{"trailing_comma", R"({"a":1,})"}, Text{"missing_comma", "[1 2]"},
                      Text{"leading_zero", "01"}, Text{"lone_minus", "-"}, Text{"number_too_large", "1e400"},
                      Text{"control_character_in_string", "\"\x01\""}, Text{"negative_zero", R"({"a":-0.0})"}),
    [](const auto& info) { return info.param.name; });

TEST(IntegerLiterals, KeepTheirTextWhereNoIntegerHoldsThem) {
    const auto value = parse_json(R"({"big":100000000000000000000,"nz":-0,"z":0,"list":[-0,7,-0.0,-1e20]})").value();
    EXPECT_EQ(integer_literal_text(value["big"]), "100000000000000000000");
    EXPECT_EQ(integer_literal_text(value["nz"]), "-0");
    EXPECT_EQ(integer_literal_text(value["list"][0]), "-0");
    EXPECT_EQ(value["z"], json(0));
    EXPECT_EQ(value["list"][1], json(7));
    // A fraction or an exponent makes a literal a float, so -0.0 and -1e20 keep no text.
    EXPECT_TRUE(value["list"][2].is_number_float());
    EXPECT_TRUE(value["list"][3].is_number_float());
    EXPECT_EQ(integer_literal_text(value["z"]), std::nullopt);
}

// The escaped quote does not end the string; ending it there would expose the second -0 as a
// number.
TEST(IntegerLiterals, AreNotConfusedWithNumbersInsideStrings) {
    const auto value = parse_json(R"({"s":"-0 \" -0","n":0})").value();
    EXPECT_EQ(value["s"], json("-0 \" -0"));
    EXPECT_EQ(value["n"], json(0));
}

}  // namespace
}  // namespace quorvanta::bridge
