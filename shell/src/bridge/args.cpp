#include "bridge/args.hpp"

#include "bridge/wire.hpp"

#include <fmt/format.h>

#include <charconv>

namespace quorvanta::bridge::args {
namespace {

using bridge::Json;

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

// The value under `key`, or the failure cause when there is none to read.
std::expected<const Json*, std::string> lookup(const bridge::CommandCall& call, std::string_view command,
                                               std::string_view key, bool required) {
    // This test comes before the required flag is looked at, so a bytes payload fails even for an
    // optional argument.
    if (call.has_bytes())
        return std::unexpected(fmt::format(
            "command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
    const Json* body = call.json();
    // A call without JSON, or with JSON that is not an object, is treated like an object that
    // lacks the key.
    if (body && body->is_object()) {
        auto it = body->find(std::string(key));
        // Points into the call's own JSON, not at a copy. A key that is present with null gives a
        // pointer to that null, so required_string then reports "invalid type: null, expected a
        // string" and not a missing key.
        if (it != body->end()) return &*it;
    }
    // A null pointer counts as success here and comes back just for required == false. The readers
    // that pass true depend on this when they dereference the result twice without a check.
    if (!required) return nullptr;
    return std::unexpected(fmt::format("command {} missing required key {}", command, key));
}

// The shortest text that reads back to the same double, with a bare exponent:
// 1.0 -> "1", 1e2 -> "100", 0.000001 -> "1e-6", 1e21 -> "1e21".
std::string shortest_double(double value) {
    char buffer[64];
    // With no precision given, to_chars picks the shortest text that round-trips, independent of
    // locale. 64 bytes is more than any double needs in that form, so the error code is not read.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // to_chars writes a sign and at least two exponent digits. "1e+21" loses the plus and becomes
    // "1e21"; for "1e-06" the index steps over the minus and the zero goes, giving "1e-6". The
    // loop bound keeps the last digit.
    if (const auto e = text.find('e'); e != std::string::npos) {
        std::size_t digits = e + 1;
        if (digits < text.size() && text[digits] == '+') text.erase(digits, 1);
        else if (digits < text.size() && text[digits] == '-') ++digits;
        while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
    }
    return text;
}

}  // namespace

std::string describe_unexpected(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    // Kept apart from the signed case because values above the int64 range would print wrongly
    // there: 18446744073709551615 would come out as -1.
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", shortest_double(value.get<double>()));
    case Json::value_t::string:
        // Replace rather than throw on text that is not UTF-8.
        return fmt::format("string {}", value.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::binary:
        // A binary value for which integer_literal_text gives a text is reported as that integer;
        // other binary values are described like an array.
        if (auto literal = integer_literal_text(value)) return fmt::format("integer `{}`", *literal);
        return "sequence";
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::discarded:
        // Leaves the switch for the return below. Without a default label, the compiler can warn
        // when a value type has no case.
        break;
    }
    return "unknown value";
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::expected<std::string, Failure> required_string(const bridge::CommandCall& call, std::string_view command,
                                                    std::string_view key, std::string_view expected) {
    auto found = lookup(call, command, key, true);
    if (!found) return std::unexpected(invalid_args(key, command, found.error()));
    const Json& value = **found;
    if (!value.is_string()) return std::unexpected(invalid_args(key, command, invalid_type(value, expected)));
    return value.get<std::string>();
}

// Works like required_string but hands out a reference into the call's JSON. Moving, replacing or
// destroying the call's body while the reference is in use leaves it dangling; copy the text first
// if it must outlast that.
std::expected<std::reference_wrapper<const std::string>, Failure> borrowed_string(
    const bridge::CommandCall& call, std::string_view command, std::string_view key, std::string_view expected) {
    auto found = lookup(call, command, key, true);
    if (!found) return std::unexpected(invalid_args(key, command, found.error()));
    const Json& value = **found;
    if (!value.is_string()) return std::unexpected(invalid_args(key, command, invalid_type(value, expected)));
    return std::cref(value.get_ref<const std::string&>());
}

std::expected<std::optional<std::string>, Failure> optional_string(const bridge::CommandCall& call,
                                                                   std::string_view command,
                                                                   std::string_view key) {
    auto found = lookup(call, command, key, false);
    if (!found) return std::unexpected(invalid_args(key, command, found.error()));
    const Json* value = *found;
    // The pointer is null when the key is absent, so it must be tested before is_null is called on
    // it. Other non-text values still fail below.
    if (!value || value->is_null()) return std::optional<std::string>{};
    if (!value->is_string())
        return std::unexpected(invalid_args(key, command, invalid_type(*value, expected_string)));
    return value->get<std::string>();
}

std::expected<std::int32_t, Failure> required_i32(const bridge::CommandCall& call, std::string_view command,
                                                 std::string_view key) {
    auto found = lookup(call, command, key, true);
    if (!found) return std::unexpected(invalid_args(key, command, found.error()));
    const Json& value = **found;
    if (value.is_number_integer()) {
        // Both signed and unsigned JSON integers; anything outside i32 is out of range.
        if (value.is_number_unsigned() ? value.get<std::uint64_t>() <= std::uint64_t(INT32_MAX)
                                       : value.get<std::int64_t>() >= INT32_MIN && value.get<std::int64_t>() <= INT32_MAX)
            return static_cast<std::int32_t>(value.get<std::int64_t>());
        return std::unexpected(invalid_args(
            key, command, fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected_i32)));
    }
    return std::unexpected(invalid_args(key, command, invalid_type(value, expected_i32)));
}

std::expected<std::uint32_t, Failure> required_u32(const bridge::CommandCall& call, std::string_view command,
                                                  std::string_view key) {
    auto found = lookup(call, command, key, true);
    if (!found) return std::unexpected(invalid_args(key, command, found.error()));
    const Json& value = **found;
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX)
        return std::unexpected(invalid_args(key, command, invalid_type(value, expected_u32)));
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::expected<std::vector<std::string>, Failure> required_string_array(const bridge::CommandCall& call,
                                                                       std::string_view command,
                                                                       std::string_view key,
                                                                       std::string_view element_expected) {
    auto found = lookup(call, command, key, true);
    if (!found) return std::unexpected(invalid_args(key, command, found.error()));
    const Json& value = **found;
    if (!value.is_array())
        return std::unexpected(invalid_args(key, command, invalid_type(value, expected_sequence)));
    std::vector<std::string> out;
    out.reserve(value.size());
    // The first element that is not a text ends the read and the ones gathered so far are
    // discarded. ["a", 3] fails with "invalid type: integer `3`, expected a string"; the position
    // is not named. An empty array gives an empty vector.
    for (const Json& element : value) {
        if (!element.is_string())
            return std::unexpected(invalid_args(key, command, invalid_type(element, element_expected)));
        out.push_back(element.get<std::string>());
    }
    return out;
}

}  // namespace quorvanta::bridge::args
