/*
 * Answers questions about other processes by parsing text files under /proc. Both process lists
 * come from one scan that compares either the parent or the group field, and the renderer total
 * adds up resident_bytes() over such a list. Processes may end during a scan; their files then
 * read as empty or cut short, and they are skipped or count as 0.
 */
#include "processes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

namespace casement::testing {
namespace {

// Live processes whose parent (or process group) is `value`.
std::vector<pid_t> processes_where(bool by_parent, pid_t value) {
    std::vector<pid_t> members;
    if (value <= 0) return members;
    DIR* proc = ::opendir("/proc");
    if (!proc) return members;
    while (auto* entry = ::readdir(proc)) {
        // atoi gives 0 for names that are not numbers, such as "self", so the check below leaves
        // only process folders.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string text = read_whole_file("/proc/" + std::string(entry->d_name) + "/stat");
        // The command name may hold spaces and parentheses; the fields start after the last ')'.
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 2 > text.size()) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long parent = 0, pgrp = 0;
        // For "42 (a) b) S 7 42" the text after the last ')' gives state S, parent 7 and group 42.
        fields >> state >> parent >> pgrp;
        if ((by_parent ? parent : pgrp) == value && state != "Z") members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // End of file and a read error both stop here, keeping what was read so far.
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::size_t resident_bytes(pid_t pid) {
    std::istringstream status(read_whole_file("/proc/" + std::to_string(pid) + "/status"));
    // The kernel writes this value in kB: "VmRSS: 2048 kB" gives 2048 * 1024 = 2097152, as stoull
    // skips the leading blanks and stops before the unit.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

std::vector<pid_t> processes_in_group(pid_t group) { return processes_where(false, group); }
std::vector<pid_t> children_of(pid_t parent) { return processes_where(true, parent); }

std::size_t renderer_resident_bytes(pid_t engine_pid) {
    std::size_t total = 0;
    // The engine's pid serves as the group id, so the engine has to lead its own process group.
    for (pid_t pid : processes_in_group(engine_pid)) {
        const std::string cmdline = read_whole_file("/proc/" + std::to_string(pid) + "/cmdline");
        if (cmdline.find("--type=renderer") != std::string::npos) total += resident_bytes(pid);
    }
    return total;
}

}  // namespace casement::testing
