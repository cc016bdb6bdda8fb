#include "lib/command_table.hpp"

#include <fmt/format.h>

#include <expected>

namespace quorvanta::lib {

namespace {

constexpr std::string_view greet_command = "greet";
constexpr std::string_view name_key = "name";

// The string argument `key` of a call, or the cause of its failure. The
// string is borrowed from the call's arguments.
std::expected<std::reference_wrapper<const std::string>, std::string> string_argument(
    const bridge::CommandCall& call, std::string_view command, std::string_view key) {
    if (call.has_bytes())
        return std::unexpected(fmt::format(
            "command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
    const auto* args = call.json();
    if (!args || !args->is_object() || !args->contains(key))
        return std::unexpected(fmt::format("command {} missing required key {}", command, key));
    const auto found = args->find(key);
    if (!found->is_string())
        return std::unexpected(
            fmt::format("invalid type: {}, expected a borrowed string", describe_unexpected(*found)));
    return std::cref(found->get_ref<const std::string&>());
}

}  // namespace

std::string greet(std::string_view name) {
    std::string out = "Hello, ";
    out.append(name);
    out += "! You've been greeted from C++!";
    return out;
}

std::string describe_unexpected(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
        // The writer prints the shortest text that reads back to the same double.
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump());
        case nlohmann::json::value_t::binary: return "byte array";
        case nlohmann::json::value_t::discarded: return "unit";
    }
    return "unit";
}

bool command_table(bridge::CommandCall& call) {
    if (call.command != greet_command) return false;
    auto name = string_argument(call, greet_command, name_key);
    if (!name) {
        call.respond.reject(
            fmt::format("invalid args `{}` for command `{}`: {}", name_key, greet_command, name.error()));
        return true;
    }
    call.respond.resolve(nlohmann::json(greet(name->get())));
    return true;
}

}  // namespace quorvanta::lib
