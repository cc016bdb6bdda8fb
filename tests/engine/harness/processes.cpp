/*
 * Finds processes and their memory use by reading text files under /proc. One scan serves both the
 * group and the parent lookup, and the renderer total builds on the group lookup. A process may
 * exit between being listed and being read; it then counts as absent or as zero bytes.
 */
#include "processes.hpp"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace casement::testing {
namespace {

// Live processes whose parent (or process group) is `value`.
std::vector<pid_t> processes_where(bool by_parent, pid_t value) {
    std::vector<pid_t> members;
    // Process 1 has parent 0, so a value of 0 would otherwise match real processes.
    if (value <= 0) return members;
    DIR* proc = ::opendir("/proc");
    if (!proc) return members;
    while (auto* entry = ::readdir(proc)) {
        // atoi gives 0 for names such as "meminfo", which drops the entries that are not
        // processes.
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The command name may hold spaces and parentheses; the fields start after the last ')'.
        const auto close = text.rfind(')');
        // Skips the parenthesis and the space: "7 (a b) S 1 7" leaves "S 1 7".
        if (close == std::string::npos || close + 2 > text.size()) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        long parent = 0, pgrp = 0;
        fields >> state >> parent >> pgrp;
        if ((by_parent ? parent : pgrp) == value && state != "Z") members.push_back(pid);
    }
    ::closedir(proc);
    return members;
}

}  // namespace

std::size_t resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The file counts in kB: "VmRSS: 2048 kB" gives 2097152 bytes.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

std::vector<pid_t> processes_in_group(pid_t group) { return processes_where(false, group); }
std::vector<pid_t> children_of(pid_t parent) { return processes_where(true, parent); }

std::size_t renderer_resident_bytes(pid_t engine_pid) {
    std::size_t total = 0;
    for (pid_t pid : processes_in_group(engine_pid)) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.find("--type=renderer") != std::string::npos) total += resident_bytes(pid);
    }
    return total;
}

}  // namespace casement::testing
