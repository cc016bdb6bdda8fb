#pragma once
// Facts about the running process that start-up needs.
#include <filesystem>
#include <optional>
#include <string>

namespace casement::os {

// The folder holding the running executable, when the OS can tell.
std::optional<std::filesystem::path> executable_dir();

// The last OS error of this thread, "<text> (os error N)".
std::string describe_last_os_error();

}  // namespace casement::os
