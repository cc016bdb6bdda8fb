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
// $XDG_DATA_HOME when absolute, else ~/.local/share). An error when the
// user's home cannot be found.
Result<std::filesystem::path> user_data_base_folder();

// Creates the folder and any missing parents. Folders it creates are
// accessible to the owner only; existing ones are left as they are.
Result<void> create_private_directory(const std::filesystem::path& folder);

std::optional<std::string> environment_variable(std::string_view name);

}  // namespace casement::os
