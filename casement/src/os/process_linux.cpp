#include "os/process.hpp"

#include <casement/os.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace casement::os {

namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The pointers borrow from strings, which must outlive the result unchanged. The closing nullptr
// is the end mark execve needs.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, int child_reads, int child_writes, pid_t parent,
                             bool quiet) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
    // Move both ends clear of 3 and 4 first, so neither dup2 clobbers the other.
    int reads = ::fcntl(child_reads, F_DUPFD, 10);
    int writes = ::fcntl(child_writes, F_DUPFD, 10);
    if (reads < 0 || writes < 0 || ::dup2(reads, 3) < 0 || ::dup2(writes, 4) < 0) ::_exit(127);
    ::syscall(SYS_close_range, 5u, ~0u, 0u);
    if (quiet) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2) ::close(null);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

// This process's environment with the given variables set; made before the
// fork, since the child may not allocate.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : changes)
            if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') replaced = true;
        if (!replaced) out.emplace_back(text);
    }
    for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

Result<PipedChild> spawn_with_pipe(const std::vector<std::string>& argv, bool quiet,
                                  const std::vector<std::pair<std::string, std::string>>& environment) {
    if (argv.empty()) return fail("no program to start");
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) return fail(errno_text("pipe"));
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return fail(errno_text("pipe"));
    }
    auto args = c_strings(argv);
    const auto env_strings = environment_with(environment);
    auto env = c_strings(env_strings);
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) exec_child(args.data(), env.data(), to_child[0], from_child[1], parent, quiet);
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (pid < 0) {
        ::close(to_child[1]);
        ::close(from_child[0]);
        return fail(errno_text("fork"));
    }
    // Also set here: whichever side runs first, the group exists before we signal it.
    ::setpgid(pid, pid);
    return PipedChild{pid, to_child[1], from_child[0]};
}

std::string ExitStatus::describe() const {
    if (signaled) return "killed by signal " + std::to_string(code) + " (" + strsignal(code) + ")";
    return "exit status " + std::to_string(code);
}

namespace {
ExitStatus decode(int status) {
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}
}  // namespace

std::optional<ExitStatus> try_reap(pid_t pid) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return decode(status);
    // ECHILD means there is nothing left to wait for, such as a child already reaped, and gives a
    // default ExitStatus. While the child still runs, r is 0 and the answer is nullopt.
    if (r < 0 && errno == ECHILD) return ExitStatus{};
    return std::nullopt;
}

ExitStatus reap(pid_t pid) {
    int status = 0;
    pid_t r;
    // A signal handler can interrupt the blocking wait, so EINTR tries again.
    do r = ::waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    if (r != pid) return ExitStatus{};
    return decode(status);
}

// Gives a descriptor that polls readable once the process ends, or -1 on failure. The caller
// closes it.
int open_process_watch(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void kill_process_group(pid_t group) {
    // Group 0 would make kill() signal the caller's own group.
    if (group > 0) ::kill(-group, SIGKILL);
}

bool process_alive(pid_t pid) {
    // EPERM still proves that the process exists; it only belongs to someone else.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    // An unreaped zombie still answers kill(); in containers whose first
    // process never reaps, a dead engine can stay one for good.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name stands in parentheses and may itself contain ") ", so the last one counts:
    // in "7 (a) b) Z 1" the state letter is Z. If the file can't be read, the process counts as
    // alive.
    auto close = text.rfind(") ");
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

std::optional<std::filesystem::path> find_executable(std::string_view name) {
    // A name with a slash is a path already, and PATH is not searched for it.
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path path(name);
        if (::access(path.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(path)) return path;
        return std::nullopt;
    }
    auto search = environment_variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::string_view rest = search;
    while (true) {
        auto colon = rest.find(':');
        auto dir = rest.substr(0, colon);
        // Empty entries are skipped, not read as the current directory: "/a::/b" searches /a and
        // then /b.
        if (!dir.empty()) {
            auto candidate = std::filesystem::path(dir) / name;
            std::error_code ec;
            if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, ec))
                return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

bool running_as_root() { return ::geteuid() == 0; }

std::string host_name() {
    // A name that is cut short may come back unterminated; the last byte is withheld from the call
    // and stays zero.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

Result<int> run_and_wait(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail("no program to run");
    auto args = c_strings(argv);
    pid_t pid = ::fork();
    // execve does not search PATH, so argv[0] has to be a path. If it fails, the caller sees exit
    // status 127 as a result, not an error.
    if (pid == 0) {
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    if (pid < 0) return fail(errno_text("fork"));
    auto status = reap(pid);
    if (status.signaled) return fail(status.describe());
    return status.code;
}

}  // namespace casement::os
