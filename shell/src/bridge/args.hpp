#pragma once
// Reading a command's named arguments from a call's payload, with the
// argument-failure texts pages see:
//   invalid args `{key}` for command `{command}`: {cause}
#include "bridge/command_call.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::bridge::args {

// How an argument failure describes the value it found: "null",
// "boolean `true`", "integer `-3`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe_unexpected(const Json& value);

// The whole failure text for one argument.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause);

// What each reader expects, in the wording of the failure texts.
inline constexpr std::string_view expected_string = "a string";
inline constexpr std::string_view expected_borrowed_string = "a borrowed string";
inline constexpr std::string_view expected_path = "path string";
inline constexpr std::string_view expected_sequence = "a sequence";
inline constexpr std::string_view expected_i32 = "i32";
inline constexpr std::string_view expected_u32 = "u32";

// Each reader returns the value or the complete failure text.
using Failure = std::string;

// A text under `key`; missing, bytes payloads and other types fail.
std::expected<std::string, Failure> required_string(const bridge::CommandCall& call, std::string_view command,
                                                    std::string_view key,
                                                    std::string_view expected = expected_string);

// A text or null under `key`; absent and null both give nothing.
std::expected<std::optional<std::string>, Failure> optional_string(const bridge::CommandCall& call,
                                                                   std::string_view command,
                                                                   std::string_view key);

// A text under `key`, borrowed from the call's arguments for as long as the call lives.
std::expected<std::reference_wrapper<const std::string>, Failure> borrowed_string(
    const bridge::CommandCall& call, std::string_view command, std::string_view key,
    std::string_view expected = expected_borrowed_string);

// A whole number that fits 32 bits, signed, under `key` (a coordinate).
std::expected<std::int32_t, Failure> required_i32(const bridge::CommandCall& call, std::string_view command,
                                                 std::string_view key);

// A whole number that fits 32 bits, unsigned, under `key` (an id).
std::expected<std::uint32_t, Failure> required_u32(const bridge::CommandCall& call, std::string_view command,
                                                  std::string_view key);

// An array of texts under `key`.
std::expected<std::vector<std::string>, Failure> required_string_array(
    const bridge::CommandCall& call, std::string_view command, std::string_view key,
    std::string_view element_expected = expected_string);

}  // namespace quorvanta::bridge::args
