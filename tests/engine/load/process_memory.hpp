#pragma once
// Reading other processes through /proc: resident memory and process groups.
#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace quorvanta::bridge::testing {

// VmRSS of the process in bytes; 0 when it is gone.
std::size_t resident_bytes(pid_t pid);
// Live (not zombie) processes whose process group is `group`.
std::vector<pid_t> processes_in_group(pid_t group);
// The summed resident memory of the renderer processes in the engine's group.
std::size_t renderer_resident_bytes(pid_t engine_pid);

}  // namespace quorvanta::bridge::testing
