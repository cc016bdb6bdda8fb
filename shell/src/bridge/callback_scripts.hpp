#pragma once
// The scripts the native side evaluates in a page to hand it a value.
#include "bridge/command_call.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvanta::bridge::scripts {

// Runs the page's callback `id` with a JSON value (given as JSON text).
std::string run_callback(std::uint32_t id, std::string_view value_json);
// JSON array of numbers, e.g. [1,2,3].
std::string bytes_as_json_array(const Bytes& bytes);
// An ArrayBuffer holding the bytes, as a script expression.
std::string bytes_as_array_buffer(const Bytes& bytes);
// Fetches parked data and hands it to `deliver`, a function expression of the result.
std::string fetch_then(std::uint32_t data_id, std::string_view deliver);
// console.error(<text as a JSON string>)
std::string console_error(std::string_view text);

}  // namespace quorvanta::bridge::scripts
