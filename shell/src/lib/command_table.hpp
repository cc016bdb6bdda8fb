#pragma once
// The application's own commands. One: greet.
#include "bridge/command_call.hpp"

#include <string>
#include <string_view>

namespace quorvanta::lib {

// "Hello, <name>! You've been greeted from C++!"
std::string greet(std::string_view name);

// What an argument of the wrong JSON type is called in error texts, e.g.
// "null", "integer `42`", "floating point `1.5`", "map".
std::string describe_unexpected(const nlohmann::json& value);

// The command handler: true when the call was greet (and has been answered).
bool command_table(bridge::CommandCall& call);

}  // namespace quorvanta::lib
