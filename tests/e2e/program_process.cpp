/*
 * Starts a program with posix_spawn in a process group of its own and looks at running processes
 * through /proc. The lookups take one snapshot and give nullopt when nothing matches, so a caller
 * waiting for a process to appear wraps them in wait_for. A Spawned keeps the exit status that
 * wait_exit reaps, and its destructor kills the group when no status was kept.
 */
#include "program_process.hpp"

#include "processes.hpp"
#include "support/c_strings.hpp"

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string_view>

extern char** environ;

namespace quorvanta::testing {

namespace fs = std::filesystem;

namespace {

// NUL-separated /proc entries (cmdline, environ).
std::vector<std::string> proc_list(pid_t pid, const char* entry) {
    std::vector<std::string> items;
    std::istringstream text(read_file("/proc/" + std::to_string(pid) + "/" + entry));
    for (std::string item; std::getline(text, item, '\0');) items.push_back(item);
    return items;
}

}  // namespace

std::string read_file(const fs::path& path) { return casement::testing::read_whole_file(path); }

std::vector<std::string> command_line(pid_t pid) {
    auto args = proc_list(pid, "cmdline");
    // A line of several items keeps the spaces inside its arguments; a single item with spaces is
    // split, so "engine --a --b" gives three.
    if (args.size() == 1 && args[0].find(' ') != std::string::npos) {
        std::istringstream words(args[0]);
        args.clear();
        for (std::string word; std::getline(words, word, ' ');) args.push_back(word);
    }
    return args;
}

std::optional<std::string> environment_value(pid_t pid, const std::string& name) {
    for (const auto& entry : proc_list(pid, "environ"))
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    return std::nullopt;
}

std::optional<pid_t> child_running(pid_t parent, const fs::path& executable) {
    for (pid_t pid : casement::testing::children_of(parent)) {
        std::error_code ec;
        // An unreadable link gives an empty path instead of throwing, so a child that has just
        // exited is passed over. The link is absolute and resolved, so `executable` must be too.
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == executable) return pid;
    }
    return std::nullopt;
}

std::optional<pid_t> engine_child(pid_t program) {
    for (pid_t pid : casement::testing::children_of(program)) {
        auto args = command_line(pid);
        if (std::find(args.begin(), args.end(), "--remote-debugging-pipe") != args.end()) return pid;
    }
    return std::nullopt;
}

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "quorvanta-program-XXXXXX").string();
    // mkdtemp fills in the X's in place; on failure path_ stays empty and the destructor removes
    // nothing.
    if (::mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
}

Spawned::Spawned(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& output,
                 const std::vector<std::string>& unset)
    : out_(output / "stdout"), err_(output / "stderr") {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        std::string name(entry.substr(0, entry.find('=')));
        // Names set by `env` are dropped here so that the value appended below is their only
        // entry.
        if (env.contains(name) || name == "DISPLAY" || name == "XAUTHORITY" || name.starts_with("CASEMENT_") ||
            name.starts_with("WEBVIEW2_") || std::find(unset.begin(), unset.end(), name) != unset.end())
            continue;
        environment.emplace_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's own pid the group id, which lets the destructor signal -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    auto c_argv = c_strings(argv);
    auto c_env = c_strings(environment);
    // posix_spawn does not search PATH, so argv[0] must be a path.
    spawned_ = posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, c_argv.data(), c_env.data()) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

Spawned::~Spawned() {
    // Without a kept status the child is still unreaped, so its pid cannot have been reused and
    // -pid_ still means its group.
    if (spawned_ && !status_) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Spawned::wait_exit(std::chrono::milliseconds timeout) {
    // waitpid reports an exit just once, so later calls answer from status_; after a timeout it is
    // still empty and the wait can be repeated.
    if (!status_)
        status_ = wait_for<int>([&]() -> std::optional<int> {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }, timeout);
    return status_;
}

}  // namespace quorvanta::testing
