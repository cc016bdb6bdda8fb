/*
 * Finds the running program's directory from its module file name, and words the calling thread's
 * last Win32 error.
 */
#include <casement/process_info.hpp>
#include <casement/thread.hpp>

#include <windows.h>

#include <string>

namespace casement::os {

std::optional<std::filesystem::path> executable_dir() {
    std::wstring name(MAX_PATH, L'\0');
    while (true) {
        DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return std::nullopt;
        // A result as long as the buffer was cut short, so the buffer doubles from 260 through 520
        // and on to 33,280, the last size tried.
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        // Cut short: long paths (\\?\...) reach 32,767 characters.
        if (name.size() >= 32768) return std::nullopt;
        name.resize(name.size() * 2);
    }
    std::filesystem::path exe(name);
    if (!exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::string describe_last_os_error() { return describe_os_error(static_cast<int>(::GetLastError())); }

}  // namespace casement::os
