#pragma once
// Fatal errors: one report on standard error, then exit status 101.
#include <string_view>

namespace casement {

inline constexpr int fatal_exit_status = 101;

// Writes "casement: fatal error: <message>" and a newline to standard error and
// ends the process with status 101 through the normal exit path.
[[noreturn]] void fatal(std::string_view message);

}  // namespace casement
