#pragma once
// Chromium allows one browser per profile folder: a second start hands its
// request to the first and exits. We look for a live owner first, so that a
// second start is refused clearly instead of opening a window in the first.
#include <optional>
#include <string>
#include <string_view>

namespace casement::chromium {

struct LockOwner {
    std::string host;
    long pid = 0;
};

// Parses the target of the SingletonLock link: "<host>-<pid>".
std::optional<LockOwner> parse_lock_owner(std::string_view link_target);

// The owner's pid when a live engine on this host holds the profile folder.
std::optional<long> live_profile_owner(const std::string& profile_folder);

}  // namespace casement::chromium
