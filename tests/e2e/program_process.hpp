#pragma once
// The real program as a user starts it, seen from outside: a process group of
// its own under a virtual display, its output in files, /proc readers.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::testing {

using namespace std::chrono_literals;

// Generous: two shared cores, and an engine start under load takes seconds.
inline constexpr std::chrono::milliseconds deadline = 30s;

// Polls until the probe has a value.
template <typename T>
std::optional<T> wait_for(const std::function<std::optional<T>()>& probe, std::chrono::milliseconds timeout = deadline) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto value = probe()) return value;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string read_file(const std::filesystem::path& path);

// The process's command line; Chromium may rewrite its own into one space-joined string.
std::vector<std::string> command_line(pid_t pid);
std::optional<std::string> environment_value(pid_t pid, const std::string& name);
// A child of `parent` running `executable`.
std::optional<pid_t> child_running(pid_t parent, const std::filesystem::path& executable);
// The engine a casement program started (the child with the DevTools pipe).
std::optional<pid_t> engine_child(pid_t program);

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A program in a process group of its own, its output in files (no pipe to
// drain while the test waits), killed with everything it started unless it
// was seen to exit. It sees none of the test's display or engine settings,
// nor the variables named in `unset`.
class Spawned {
public:
    Spawned(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
            const std::filesystem::path& output, const std::vector<std::string>& unset = {});
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    bool spawned() const { return spawned_; }
    pid_t pid() const { return pid_; }
    // The exit status (128 + signal when killed), once it has ended.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = deadline);
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    std::filesystem::path out_, err_;
    pid_t pid_ = -1;
    bool spawned_ = false;
    std::optional<int> status_;
};

}  // namespace quorvanta::testing
