#pragma once
// Reading other processes through /proc: who belongs to whom, and how much
// memory they hold. For tests that check an engine leaves nothing behind.
#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace casement::testing {

// VmRSS of the process in bytes; 0 when it is gone.
std::size_t resident_bytes(pid_t pid);
// Live (not zombie) processes whose process group is `group`.
std::vector<pid_t> processes_in_group(pid_t group);
// Live (not zombie) children of `parent`.
std::vector<pid_t> children_of(pid_t parent);
// The summed resident memory of the renderer processes in the engine's group.
std::size_t renderer_resident_bytes(pid_t engine_pid);

}  // namespace casement::testing
