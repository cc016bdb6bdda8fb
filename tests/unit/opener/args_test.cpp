/*
 * Checks how string and string-array arguments are read from the body of a command call, down to
 * the exact error texts. call_with wraps a JSON body in a call, and a reader from args gets that
 * call with the command name and the key, both of which appear in its errors. A reader returns
 * either a value or an error text, so the tests check which one they have before using it. Tables
 * cover required strings and failing arrays; single tests cover optional strings, a bytes body and
 * arrays that succeed.
 */
#include "bridge/args.hpp"

#include <gtest/gtest.h>

namespace {

using quorvanta::bridge::CommandCall;
using quorvanta::bridge::Json;
namespace args = quorvanta::bridge::args;

// Sets the body alone and leaves the rest of the call at its defaults. The body is taken by value,
// so moving it does not touch the case data of the caller.
CommandCall call_with(Json body) {
    CommandCall call;
    call.body = std::move(body);
    return call;
}

struct StringCase {
    const char* name;
    Json body;
    const char* failure;  // nullptr: reads "x"
};

class RequiredStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(RequiredStringTest, ReadsOrFailsWithTheExactText) {
    const auto& c = GetParam();
    auto got = args::required_string(call_with(c.body), "open_url", "url");
    if (!c.failure) {
        // An ASSERT, because the next line dereferences the result, which is undefined when it
        // holds an error.
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, "x");
    } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.failure);
    }
}

// A key that is present with null gets a type error, while an array body has no keys and so counts
// as a missing key. The large unsigned value lies beyond the signed 64-bit range, and its row
// shows that it is not printed as -1. The last argument names the instances; gtest needs those
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RequiredStringTest,
    testing::Values(
        StringCase{"text", Json{{"url", "x"}}, nullptr},
        StringCase{"other_keys_ignored", Json{{"url", "x"}, {"Url", 1}}, nullptr},
        StringCase{"missing", Json::object(),
                   "invalid args `url` for command `open_url`: command open_url missing required key url"},
        StringCase{"key_case_matters", Json{{"URL", "x"}},
                   "invalid args `url` for command `open_url`: command open_url missing required key url"},
        StringCase{"array_payload", Json::array({"x"}),
                   "invalid args `url` for command `open_url`: command open_url missing required key url"},
        StringCase{"null", Json{{"url", nullptr}},
                   "invalid args `url` for command `open_url`: invalid type: null, expected a string"},
        StringCase{"boolean", Json{{"url", false}},
                   "invalid args `url` for command `open_url`: invalid type: boolean `false`, expected a string"},
        StringCase{"negative_integer", Json{{"url", -42}},
                   "invalid args `url` for command `open_url`: invalid type: integer `-42`, expected a string"},
        StringCase{"large_unsigned", Json{{"url", 18446744073709551615ull}},
                   "invalid args `url` for command `open_url`: invalid type: integer `18446744073709551615`, "
                   "expected a string"},
        StringCase{"float", Json{{"url", 0.1}},
                   "invalid args `url` for command `open_url`: invalid type: floating point `0.1`, expected a string"},
        StringCase{"array", Json{{"url", Json::array()}},
                   "invalid args `url` for command `open_url`: invalid type: sequence, expected a string"},
        StringCase{"object", Json{{"url", Json::object()}},
                   "invalid args `url` for command `open_url`: invalid type: map, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequiredString, BytesPayloadNamesTheKey) {
    CommandCall call;
    // A body can hold raw bytes instead of JSON. There is no key to look up in them, so the error
    // has its own text and is not reported as a missing key.
    call.body = quorvanta::bridge::Bytes{1, 2};
    auto got = args::required_string(call, "open_url", "url");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(),
              "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC "
              "call used a bytes payload");
}

TEST(OptionalString, AbsentAndNullMeanNoProgram) {
    for (const Json& body : {Json::object(), Json{{"with", nullptr}}, Json::array()}) {
        auto got = args::optional_string(call_with(body), "open_url", "with");
        ASSERT_TRUE(got.has_value()) << body.dump();
        // The result has two layers: the outer one says that reading worked, the inner one whether
        // a program was given. Null counts as not given here, although a required string rejects
        // it.
        EXPECT_FALSE(got->has_value()) << body.dump();
    }
    auto named = args::optional_string(call_with(Json{{"with", "firefox"}}), "open_url", "with");
    ASSERT_TRUE(named.has_value());
    EXPECT_EQ(named->value_or(""), "firefox");
}

// Optional covers absence alone: a value that is present with the wrong type still fails, in the
// same words as for a required string.
TEST(OptionalString, WrongTypeFails) {
    auto got = args::optional_string(call_with(Json{{"with", 3}}), "open_path", "with");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "invalid args `with` for command `open_path`: invalid type: integer `3`, expected a string");
}

// Rows here always fail, so failure is never null; arrays that are read successfully have their
// own test below.
struct ArrayCase {
    const char* name;
    Json body;
    const char* failure;
};

class RequiredArrayTest : public testing::TestWithParam<ArrayCase> {};

TEST_P(RequiredArrayTest, FailsWithTheExactText) {
    const auto& c = GetParam();
    // The last argument changes the wording for the elements: a number inside the array gives
    // "expected path string", while a value that is no array still gives "expected a sequence".
    auto got = args::required_string_array(call_with(c.body), "reveal_item_in_dir", "paths", args::expected_path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.failure);
}

// In number_element the first element is valid, so the row shows that one bad element fails the
// whole read instead of returning the part before it.
INSTANTIATE_TEST_SUITE_P(
    Table, RequiredArrayTest,
    testing::Values(
        ArrayCase{"missing", Json::object(),
                  "invalid args `paths` for command `reveal_item_in_dir`: command reveal_item_in_dir missing required "
                  "key paths"},
        ArrayCase{"text_not_array", Json{{"paths", "/tmp"}},
                  "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", expected a "
                  "sequence"},
        ArrayCase{"null", Json{{"paths", nullptr}},
                  "invalid args `paths` for command `reveal_item_in_dir`: invalid type: null, expected a sequence"},
        ArrayCase{"number_element", Json{{"paths", Json::array({"/tmp", 7})}},
                  "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `7`, expected path "
                  "string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequiredArray, KeepsOrderAndEmptyArrays) {
    auto got = args::required_string_array(call_with(Json{{"paths", {"b", "a", "b"}}}), "c", "paths");
    ASSERT_TRUE(got.has_value());
    // The repeated b in this order would expose sorting or removal of duplicates.
    EXPECT_EQ(*got, (std::vector<std::string>{"b", "a", "b"}));
    auto empty = args::required_string_array(call_with(Json{{"paths", Json::array()}}), "c", "paths");
    ASSERT_TRUE(empty.has_value());
    // An empty array is a valid value, unlike a missing key, so callers must expect an empty list.
    EXPECT_TRUE(empty->empty());
}

}  // namespace
