/*
 * Finds out whether a running process on this machine holds a profile folder, by reading the
 * target of its SingletonLock link and checking the host and pid in it.
 */
#include "chromium/profile_lock.hpp"

#include "os/process.hpp"

#include <charconv>
#include <filesystem>

namespace casement::chromium {

std::optional<LockOwner> parse_lock_owner(std::string_view target) {
    // The last dash splits, as a host name may hold dashes itself: "my-pc-412" gives "my-pc" and
    // 412.
    auto dash = target.rfind('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == target.size()) return std::nullopt;
    long pid = 0;
    auto digits = target.substr(dash + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // from_chars stops at the first non-digit without an error, so the end check is what refuses
    // "12x".
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return LockOwner{std::string(target.substr(0, dash)), pid};
}

std::optional<long> live_profile_owner(const std::string& profile_folder) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(std::filesystem::path(profile_folder) / "SingletonLock", ec);
    if (ec) return std::nullopt;
    auto owner = parse_lock_owner(target.string());
    // A pid means nothing on another machine, so a lock from another host counts as no live owner.
    if (!owner || owner->host != os::host_name()) return std::nullopt;
    if (!os::process_alive(static_cast<pid_t>(owner->pid))) return std::nullopt;
    return owner->pid;
}

}  // namespace casement::chromium
