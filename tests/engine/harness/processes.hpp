#pragma once
// Reading other processes through /proc: who belongs to whom, and how much
// memory they hold. For tests that check an engine leaves nothing behind.
#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace casement::testing {

// The whole file; what was read when it ends early, empty when it cannot be
// opened. read(2), not a stream: a /proc entry of a process that ends while
// it is read fails with ESRCH, which libstdc++'s file buffer throws.
std::string read_whole_file(const std::filesystem::path& path);

// VmRSS of the process in bytes; 0 when it is gone.
std::size_t resident_bytes(pid_t pid);
// Live (not zombie) processes whose process group is `group`.
std::vector<pid_t> processes_in_group(pid_t group);
// Live (not zombie) children of `parent`.
std::vector<pid_t> children_of(pid_t parent);
// The summed resident memory of the renderer processes in the engine's group.
std::size_t renderer_resident_bytes(pid_t engine_pid);

}  // namespace casement::testing
