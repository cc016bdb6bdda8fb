#pragma once
// Small operating-system interface: what the application needs from the OS
// beyond windows and web views. One implementation per OS (os/*_<os>.cpp).
#include <casement/error.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace casement::os {

// Fills the buffer from the OS's cryptographically secure random source.
// Fatal if the source is unavailable: nothing may fall back to weak randomness.
void secure_random(std::span<std::uint8_t> out);

// The per-user folder where applications keep their data (on Linux
// $XDG_DATA_HOME when absolute, else ~/.local/share; on Windows the local
// application-data folder). An error when it cannot be found.
Result<std::filesystem::path> user_data_base_folder();

// The folders a desktop keeps for its user (Linux: the XDG base folders and
// xdg-user-dirs; Windows: the known folders).
enum class UserFolder {
    home, desktop, document, download, picture, audio, video, public_share, templates,
    config, data, local_data, cache, runtime, font, executable, temp,
};

// The folder as an absolute, lexically normal path in UTF-8. Nothing checks
// that it exists; reading the desktop's folder settings is the only I/O. An
// error naming the folder when the desktop has none of that kind, or none set.
Result<std::string> user_folder(UserFolder folder);

// The process's current folder, in UTF-8.
Result<std::string> current_folder();

// Whether a path names one place whatever the current folder and drive. On
// Windows UNC (\\server\share) and device (\\?\) paths count, which the
// MinGW C++ library's is_absolute misses.
bool is_absolute_path(const std::filesystem::path& path);

// Creates the folder and any missing parents. Folders it creates are
// accessible to the owner only. On Linux an existing folder is used only if it
// is a real folder (not a symbolic link) of the effective user's, and is made
// owner-only if it was not; on Windows existing ones are left as they are.
Result<void> create_private_directory(const std::filesystem::path& folder);

// The process environment, in UTF-8.
std::optional<std::string> environment_variable(std::string_view name);
// Sets a variable of the process environment, seen by children and by
// libraries that read it later. Errors carry the system's description.
Result<void> set_environment_variable(std::string_view name, std::string_view value);

}  // namespace casement::os
