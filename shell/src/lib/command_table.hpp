#pragma once
// The application's own commands. One: greet.
#include "bridge/command_call.hpp"

#include <string>
#include <string_view>

namespace quorvanta::lib {

// "Hello, <name>! You've been greeted from C++!"
std::string greet(std::string_view name);

// The command handler: true when the call was greet (and has been answered).
bool command_table(bridge::CommandCall& call);

}  // namespace quorvanta::lib
