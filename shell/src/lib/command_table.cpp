#include "lib/command_table.hpp"

#include "bridge/args.hpp"

namespace quorvanta::lib {
namespace {

constexpr std::string_view greet_command = "greet";
constexpr std::string_view name_key = "name";

}  // namespace

std::string greet(std::string_view name) {
    std::string out = "Hello, ";
    out.append(name);
    out += "! You've been greeted from C++!";
    return out;
}

bool command_table(bridge::CommandCall& call) {
    if (call.command != greet_command) return false;
    // The name is borrowed from the call's arguments; no copy is made.
    auto name = bridge::args::borrowed_string(call, greet_command, name_key);
    if (!name) {
        call.respond.reject(name.error());
        return true;
    }
    call.respond.resolve(nlohmann::json(greet(name->get())));
    return true;
}

}  // namespace quorvanta::lib
