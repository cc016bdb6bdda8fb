#pragma once
// The engine switches a window entry asks for.
#include "window/main_window_spec.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::window {

// The configured text when present (it is then the complete set of the
// configuration's switches); otherwise the shell's default string.
std::string browser_args_text(const MainWindowSpec& window_entry);

// Splits a switch string as a command line: blanks separate, double quotes
// group, a backslash escapes the next character. Unbalanced quotes fail.
std::expected<std::vector<std::string>, std::string> split_command_line(std::string_view text);

}  // namespace quorvanta::window
