#pragma once
// Process handling the backends need: start a child on a private pipe, see it
// end, and make sure none of its processes outlive us.
#include <casement/error.hpp>

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace casement::os {

struct PipedChild {
    pid_t pid = -1;
    int to_child = -1;    // the child reads this as its fd 3
    int from_child = -1;  // the child writes this as its fd 4
};

// Starts argv[0] with the pipe on fds 3 and 4, in a process group of its own,
// set to be killed when this process dies. No other descriptor is inherited
// but the standard three; with quiet, its output goes to /dev/null instead.
// It gets this process's environment with `environment`'s variables set.
Result<PipedChild> spawn_with_pipe(const std::vector<std::string>& argv, bool quiet = false,
                                  const std::vector<std::pair<std::string, std::string>>& environment = {});

struct ExitStatus {
    bool signaled = false;
    int code = 0;  // exit code, or the signal number when signaled
    std::string describe() const;
};

// Non-blocking: the status once the child has ended, else nothing.
std::optional<ExitStatus> try_reap(pid_t pid);
ExitStatus reap(pid_t pid);
// A descriptor that becomes readable when the process ends, or -1 if unsupported.
int open_process_watch(pid_t pid);
void kill_process_group(pid_t group);
bool process_alive(pid_t pid);

std::optional<std::filesystem::path> find_executable(std::string_view name);
bool running_as_root();
std::string host_name();

// Runs a program with an argument vector (no shell), waits, returns its exit code.
Result<int> run_and_wait(const std::vector<std::string>& argv);

}  // namespace casement::os
