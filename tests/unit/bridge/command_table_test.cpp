/*
 * Hands calls directly to command_table, with no Bridge in between, and compares the replies with
 * exact texts. run builds a call whose responder stores the reply in a local, then reports both
 * whether the table took the call and what it answered before returning. The cases in the table go
 * through run as parameters of one test, covering greetings and argument errors. A separate test
 * shows that unknown names are declined without a reply.
 */
#include "lib/command_table.hpp"

#include "bridge/wire.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quorvanta::lib {
namespace {

using bridge::CommandCall;
using bridge::CommandReply;
using nlohmann::json;

// The two fields are independent: handled is what the table returned, while reply stays empty if
// the responder had not been called by then.
struct Outcome {
    bool handled = false;
    std::optional<CommandReply> reply;
};

Outcome run(std::string command, std::variant<json, bridge::Bytes> body) {
    Outcome out;
    // Declared before call, so it is destroyed after it. The responder writes here through a
    // reference and may still fire while call is being destroyed.
    std::optional<CommandReply> replied;
    CommandCall call;
    call.command = std::move(command);
    call.body = std::move(body);
    call.respond = bridge::Responder([&](CommandReply r) { replied = std::move(r); });
    out.handled = command_table(call);
    // What the table itself answered; a call let go of unanswered is answered by its end.
    out.reply = replied;
    return out;
}

// Goes through the bridge's own parser, unlike the cases built with json::parse. That matters for
// numbers that must be quoted as written: nlohmann's plain parser turns 100000000000000000000 into
// a floating point value and -0 into 0.
json payload(std::string_view text) { return bridge::parse_json(text).value(); }

// Shared start of each error text. The failing cases hold only what follows it, and the test joins
// the two.
constexpr std::string_view prefix = "invalid args `name` for command `greet`: ";

struct Case {
    std::string name;
    std::variant<json, bridge::Bytes> args;
    bool ok;
    std::string text;  // greeting or error text, before JSON encoding
};

std::vector<Case> cases() {
    // One text serves an object without the key, a key in another letter case, and payloads that
    // are not objects at all.
    const std::string missing = "command greet missing required key name";
    auto type = [](std::string unexpected) { return "invalid type: " + unexpected + ", expected a borrowed string"; };
    // Numbers from json::parse are quoted by value and not by spelling: 1e2 is reported as 100 and
    // 1.0 as 1, yet both are still called floating point because the parsed type decides the
    // wording. Exponents are written without a plus sign or padding, as in 1e21 and 1e-6.
    return {
        {"world", json{{"name", "World"}}, true, "Hello, World! You've been greeted from C++!"},
        {"empty_name", json{{"name", ""}}, true, "Hello, ! You've been greeted from C++!"},
        {"escapes_round_trip", json{{"name", "a\"b\\c\n\x01"}}, true,
         "Hello, a\"b\\c\n\x01! You've been greeted from C++!"},
        {"unicode", json{{"name", "Zoë 😀"}}, true, "Hello, Zoë 😀! You've been greeted from C++!"},
        {"extra_keys_ignored", json{{"name", "x"}, {"other", 1}}, true, "Hello, x! You've been greeted from C++!"},
        {"empty_object", json::object(), false, missing},
        {"capital_key", json{{"Name", "x"}}, false, missing},
        {"array_payload", json::array({"x"}), false, missing},
        {"string_payload", json("name"), false, missing},
        {"null_payload", json(nullptr), false, missing},
        {"bytes_payload", bridge::Bytes{1, 2}, false,
         "command greet expected a value for key name but the IPC call used a bytes payload"},
        {"null", json{{"name", nullptr}}, false, type("null")},
        {"true", json{{"name", true}}, false, type("boolean `true`")},
        {"false", json{{"name", false}}, false, type("boolean `false`")},
        {"integer", json{{"name", 42}}, false, type("integer `42`")},
        {"negative_integer", json::parse(R"({"name":-7})"), false, type("integer `-7`")},
        {"large_unsigned", json::parse(R"({"name":18446744073709551615})"), false,
         type("integer `18446744073709551615`")},
        {"fraction", json::parse(R"({"name":1.5})"), false, type("floating point `1.5`")},
        {"exponent", json::parse(R"({"name":1e300})"), false, type("floating point `1e300`")},
        {"negative_zero", json::parse(R"({"name":-0.0})"), false, type("floating point `-0`")},
        {"whole_fraction", json::parse(R"({"name":1.0})"), false, type("floating point `1`")},
        {"small_exponent", json::parse(R"({"name":1e2})"), false, type("floating point `100`")},
        {"tiny", json::parse(R"({"name":0.000001})"), false, type("floating point `1e-6`")},
        {"huge", json::parse(R"({"name":1e21})"), false, type("floating point `1e21`")},
        {"shortest_round_trip", json::parse(R"({"name":0.1})"), false, type("floating point `0.1`")},
        {"sequence", json{{"name", json::array({1})}}, false, type("sequence")},
        {"map", json{{"name", json::object()}}, false, type("map")},
        // Integers are quoted as written, whatever their size.
        {"beyond_64_bits", payload(R"({"name":100000000000000000000})"), false,
         type("integer `100000000000000000000`")},
        {"below_64_bits", payload(R"({"name":-100000000000000000000})"), false,
         type("integer `-100000000000000000000`")},
        {"integer_negative_zero", payload(R"({"name":-0})"), false, type("integer `-0`")},
        {"zero", payload(R"({"name":0})"), false, type("integer `0`")},
        {"after_a_negative_zero", payload(R"({"a":-0,"b":"-0","name":0})"), false, type("integer `0`")},
        {"in_a_sequence", payload(R"({"name":[-0,1e20]})"), false, type("sequence")},
    };
}

class GreetTable : public ::testing::TestWithParam<Case> {};

TEST_P(GreetTable, RepliesWithTheExactText) {
    const Case& c = GetParam();
    Outcome out = run("greet", c.args);
    ASSERT_TRUE(out.handled);
    // Must be an ASSERT, since the code below dereferences the optional.
    ASSERT_TRUE(out.reply.has_value());
    if (c.ok) {
        auto* ok = std::get_if<bridge::ReplyOk>(&*out.reply);
        ASSERT_NE(ok, nullptr);
        // A success carries JSON text that is already encoded, so the expected greeting is dumped
        // before comparing. An error carries a JSON value, so below it is compared as a value.
        EXPECT_EQ(ok->json, json(c.text).dump());
    } else {
        auto* error = std::get_if<bridge::ReplyError>(&*out.reply);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->value, json(std::string(prefix) + c.text));
    }
}

// GoogleTest uses these names in the test names, so each must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Greet, GreetTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(CommandTable, DeclinesEveryOtherNameWithoutReplying) {
    // Near misses of "greet": other case, trailing space, one letter short, one letter long,
    // empty, and with a plugin prefix. The arguments would be valid for greet, so the name alone
    // causes the refusal.
    for (const char* name : {"Greet", "greet ", "gree", "greets", "", "plugin:greet"}) {
        Outcome out = run(name, json{{"name", "x"}});
        EXPECT_FALSE(out.handled) << name;
        EXPECT_FALSE(out.reply.has_value()) << name;
    }
}

}  // namespace
}  // namespace quorvanta::lib
