#pragma once

namespace quorvanta::lib {

// Assembles the shell and runs its event loop. Never returns: the process
// ends inside the loop (status 0) or through a fatal error (status 101).
[[noreturn]] void run();

}  // namespace quorvanta::lib
