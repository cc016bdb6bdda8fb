// Linux: the desktop's standard opener (xdg-open, else gio) run as a child
// process with an argument vector, and the file manager over D-Bus.
#include <casement/os_open.hpp>

#include <casement/lexical_path.hpp>

#include "os/file_uri.hpp"

#include <fmt/format.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <variant>

extern char** environ;

namespace casement::os {
namespace {

// An opener that runs the handler in the foreground (xdg-open without a
// desktop environment does) has done its job once the handler is up; after
// this long the command succeeds and the child is reaped in the background.
constexpr auto launch_grace = std::chrono::seconds(10);

// Joins the system's text with the number: ENOENT gives "No such file or directory (os error 2)".
std::string os_error(int error) {
    return fmt::format("{} (os error {})", std::generic_category().message(error), error);
}

// The child has exited and been reaped; wait_status is the raw value from waitpid, to be read with
// the W* macros.
struct Finished {
    int wait_status;
};
// The grace period ran out first. The child is left running, and judge_exit counts this as
// success.
struct StillRunning {};
using ChildOutcome = std::variant<Finished, StillRunning>;

// Reaps the child, starting again when a signal interrupts the wait. Returns 0 with status filled
// in, or the errno, in which case status must not be read.
int wait_blocking(pid_t pid, int& status) {
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Waits for the child's exit up to the grace period. Returns an errno on failure.
std::expected<ChildOutcome, int> wait_for_child(pid_t pid) {
    // A pidfd becomes readable when the process exits, which gives poll a way to wait with a time
    // limit; waitpid has none.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        int ready;
        // Fixed once, before the loop, so interruptions do not lengthen the wait: a signal after 4
        // seconds leaves about 6000 ms for the next poll.
        auto deadline = std::chrono::steady_clock::now() + launch_grace;
        do {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Clamped at 0 because poll takes a negative timeout as "wait forever".
            ready = ::poll(&fd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        } while (ready < 0 && errno == EINTR);
        ::close(pidfd);
        // Zero means the time ran out. The detached thread then waits for the child so that it
        // does not stay a zombie, and this function returns at once, leaving that thread the one
        // waiter for the pid.
        if (ready == 0) {
            std::thread([pid] {
                int status;
                wait_blocking(pid, status);
            }).detach();
            return StillRunning{};
        }
    }
    // After a readable pidfd this returns at once, the child having exited. Without a pidfd, or
    // after a poll error, it blocks until the child ends, with no grace period.
    int status = 0;
    if (int error = wait_blocking(pid, status)) return std::unexpected(error);
    return Finished{status};
}

// Owns the two posix_spawn settings objects for the length of one run call. Descriptors 1 and 2
// are left as they are, so the child's output goes where this program's does.
class SpawnSettings {
public:
    SpawnSettings() {
        ::posix_spawn_file_actions_init(&actions_);
        // The child reads nothing from us and must not keep our descriptors
        // (the engine's pipe among them) open.
        ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        ::posix_spawnattr_init(&attr_);
        // A blocked signal mask and ignored signals outlast exec. The child therefore starts with
        // nothing blocked and default handling, whatever the calling thread had set.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &all);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    // A copy would destroy the same settings twice.
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// Tells a failed start from a failed wait. The errno alone cannot: the fallback to gio must happen
// only if no child was made.
struct SpawnError {
    int error;
    bool spawned;  // false: the program could not be started at all
};

// Runs argv[0], looked up on PATH, without a shell.
std::expected<ChildOutcome, SpawnError> run(const std::vector<std::string>& argv) {
    // The pointers lead into argv's strings, which outlive the spawn; the closing null marks the
    // end of the vector. posix_spawnp does not write to the strings, so the const_cast changes
    // nothing.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    SpawnSettings settings;
    pid_t pid = 0;
    if (int error = ::posix_spawnp(&pid, args[0], settings.actions(), settings.attr(), args.data(), environ))
        return std::unexpected(SpawnError{error, false});
    auto outcome = wait_for_child(pid);
    if (!outcome) return std::unexpected(SpawnError{outcome.error(), true});
    return *outcome;
}

// A target that starts with "-" would be read as an option; "./-x" names the
// same relative path and cannot be.
std::string as_operand(std::string_view target) {
    if (!target.empty() && target.front() == '-') return "./" + std::string(target);
    return std::string(target);
}

// Gives the error text, or nothing if the text is fine. Arguments travel as C strings, so "a",
// NUL, "b" would otherwise reach the child as just "a".
std::optional<std::string> forbid_nul(std::string_view text, std::string_view what) {
    if (text.find('\0') != std::string_view::npos) return fmt::format("{} cannot contain NUL characters", what);
    return std::nullopt;
}

// The wording for xdg-open's own exit codes; other programs number their failures differently, so
// judge_exit uses it for xdg-open alone.
std::string xdg_open_meaning(int code) {
    switch (code) {
    case 1: return "it rejected its command line";
    case 2: return "the file does not exist";
    case 3: return "no tool to open it was found";
    case 4: return "the action failed";
    default: return "it failed";
    }
}

// Turns a finished child's wait status into the command's outcome.
Result<void> judge_exit(const ChildOutcome& outcome, std::string_view program, std::string_view target) {
    const auto* finished = std::get_if<Finished>(&outcome);
    if (!finished) return {};
    int status = finished->wait_status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFSIGNALED(status))
        return fail(fmt::format("{} was killed by signal {} while opening {}", program, WTERMSIG(status), target));
    // What remains is an ordinary exit with a nonzero code. A raw status of 768 (3 * 256) gives
    // code 3, which for xdg-open reads "no tool to open it was found".
    int code = WEXITSTATUS(status);
    if (program == "xdg-open")
        return fail(fmt::format("xdg-open could not open {}: {} (exit status {})", target, xdg_open_meaning(code), code));
    return fail(fmt::format("{} failed to open {} (exit status {})", program, target, code));
}

}  // namespace

Result<void> open_with_default(std::string_view target) {
    if (auto bad = forbid_nul(target, "the target")) return fail(*bad);
    const std::string operand = as_operand(target);
    auto ran = run({"xdg-open", operand});
    std::string program = "xdg-open";
    // Only a program that is not installed leads to the next one. An xdg-open that started and
    // then failed is reported by judge_exit, so a target is not tried twice.
    if (!ran && !ran.error().spawned && ran.error().error == ENOENT) {
        ran = run({"gio", "open", operand});
        program = "gio open";
        if (!ran && !ran.error().spawned && ran.error().error == ENOENT)
            return fail(fmt::format("cannot open {}: neither xdg-open nor gio is installed: {}", target,
                                               os_error(ENOENT)));
    }
    // Covers a start that failed for another reason, such as a missing permission, and a wait that
    // failed after the start.
    if (!ran) return fail(fmt::format("failed to run {}: {}", program, os_error(ran.error().error)));
    return judge_exit(*ran, program, target);
}

// Unlike open_with_default, this has no fallback: a program that cannot be found is an error that
// names it.
Result<void> open_with_program(std::string_view program, std::string_view target) {
    if (auto bad = forbid_nul(program, "the program name")) return fail(*bad);
    if (auto bad = forbid_nul(target, "the target")) return fail(*bad);
    // Answered here so that the message does not contain an empty name.
    if (program.empty()) return fail(fmt::format("failed to run the program: {}", os_error(ENOENT)));
    auto ran = run({std::string(program), as_operand(target)});
    if (!ran) return fail(fmt::format("failed to run {}: {}", program, os_error(ran.error().error)));
    return judge_exit(*ran, program, target);
}

// Makes the path absolute and requires that something exists there. A relative path is taken from
// the current directory.
Result<std::string> absolute_item_path(std::string_view path) {
    if (path.empty()) return fail("cannot make an empty path absolute");
    // The text pages already know from the opener on other systems.
    if (path.find('\0') != std::string_view::npos)
        return fail("strings passed to WinAPI cannot contain NULs");
    std::string cwd;
    // An absolute path does not ask for the current directory, so it still works when that
    // directory has been removed.
    if (path.front() != '/') {
        std::error_code ec;
        auto current = std::filesystem::current_path(ec);
        if (ec) return fail(os_error(ec.value()));
        cwd = current.string();
    }
    std::string absolute = lexically_absolute(path, cwd);
    struct stat info{};
    // stat follows symbolic links, so a link whose target is gone counts as not existing. ENOTDIR
    // is the case of "file.txt/x", where a parent is not a directory.
    if (::stat(absolute.c_str(), &info) != 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) return fail("path doesn't exist");
        return fail(os_error(error));
    }
    return absolute;
}

// Asks the file manager over a connection opened for this one call. A missing bus or file manager
// is a result, not an error, so the caller can choose another way; other failures come back as
// error text.
Result<ShowItemsResult> show_items(std::string_view folder, const std::vector<std::string>& items) {
    sd_bus* bus = nullptr;
    // Without a session bus there is no file manager to ask.
    if (::sd_bus_open_user(&bus) < 0) return ShowItemsResult::no_file_manager;
    std::unique_ptr<sd_bus, decltype(&::sd_bus_flush_close_unref)> bus_guard(bus, &::sd_bus_flush_close_unref);

    std::vector<std::string> uris;
    for (const auto& item : items) uris.push_back(file_uri(item));
    std::vector<char*> strv;
    // Taken after uris is complete: adding to it later could move the strings and leave these
    // pointers dangling.
    for (auto& uri : uris) strv.push_back(uri.data());
    strv.push_back(nullptr);

    sd_bus_message* request = nullptr;
    int r = ::sd_bus_message_new_method_call(bus, &request, "org.freedesktop.FileManager1",
                                             "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                                             "ShowItems");
    std::unique_ptr<sd_bus_message, decltype(&::sd_bus_message_unref)> request_guard(request, &::sd_bus_message_unref);
    // The arguments go in the order of the method's signature, the URI array and then a string.
    // Each step runs only if the one before succeeded, so r keeps the first failure.
    if (r >= 0) r = ::sd_bus_message_append_strv(request, strv.data());
    if (r >= 0) r = ::sd_bus_message_append(request, "s", "");
    if (r < 0) return fail(fmt::format("cannot ask the file manager to show {}: {}", folder, os_error(-r)));

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // A timeout of 0 selects sd-bus's default, and the calling thread blocks until the reply or
    // that limit.
    r = ::sd_bus_call(bus, request, 0, &error, &reply);
    ::sd_bus_message_unref(reply);
    if (r >= 0) return ShowItemsResult::shown;
    std::string text;
    // These two names mean that nobody on the bus answers for the file manager.
    bool absent = ::sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
    if (!absent) {
        // Formatted before the error is freed, since message and name belong to it. Without a
        // message, the text comes from the negative errno in r.
        text = error.message ? fmt::format("the file manager could not show {}: {} ({})", folder, error.message,
                                           error.name ? error.name : "")
                             : fmt::format("the file manager could not show {}: {}", folder, os_error(-r));
    }
    ::sd_bus_error_free(&error);
    if (absent) return ShowItemsResult::no_file_manager;
    return fail(text);
}

}  // namespace casement::os
