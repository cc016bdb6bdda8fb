#include "lib/command_table.hpp"

namespace quorvanta::lib {

std::string greet(std::string_view name) {
    std::string out = "Hello, ";
    out.append(name);
    out += "! You've been greeted from C++!";
    return out;
}

bool command_table(bridge::CommandCall& call) {
    if (call.command != "greet") return false;
    call.respond.reject("not implemented");
    return true;
}

}  // namespace quorvanta::lib
