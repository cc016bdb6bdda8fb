/*
 * Finds the running program's directory through the /proc/self/exe link, with nullopt when the
 * link can't be read, and words the calling thread's errno.
 */
#include <casement/process_info.hpp>
#include <casement/thread.hpp>

#include <cerrno>
#include <system_error>

namespace casement::os {

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::string describe_last_os_error() { return describe_os_error(errno); }

}  // namespace casement::os
