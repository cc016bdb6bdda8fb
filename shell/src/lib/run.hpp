#pragma once
#include "lib/shell_builder.hpp"

namespace quorvanta::lib {

// The builder as the program uses it: the opener service with link
// interception and the command table. Benchmarks and test programs that run
// the shell start from this too, so they run what ships.
ShellBuilder program_builder();

// Assembles the shell and runs its event loop. Never returns: the process
// ends inside the loop (status 0) or through a fatal error (status 101).
[[noreturn]] void run();

}  // namespace quorvanta::lib
