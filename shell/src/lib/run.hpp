#pragma once
#include "lib/shell_builder.hpp"

#include <functional>

namespace quorvanta::lib {

// The builder as the program uses it: the opener service with link
// interception and the command table. Benchmarks and test programs that run
// the shell start from this too, so they run what ships.
ShellBuilder program_builder();

// Assembles the shell and runs its event loop. Never returns: the process
// ends inside the loop (status 0) or through a fatal error (status 101).
[[noreturn]] void run();

// Tests only: run() with services of a test's own added to the program's
// builder, so a test build starts exactly as the program does.
using ServiceAdder = std::function<void(ShellBuilder&)>;
[[noreturn]] void run(const ServiceAdder& add_services);

}  // namespace quorvanta::lib
