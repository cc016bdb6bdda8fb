#pragma once
// The engine's profile folder: the per-user data folder joined with the
// identifier, or the entry's dataDirectory.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quorvanta::window {

// base: the per-user data folder, absent when it cannot be found. Absent
// result: the engine keeps its profile in its own default place.
std::optional<std::filesystem::path> resolve_data_folder(const std::optional<std::filesystem::path>& base,
                                                         std::string_view identifier,
                                                         const std::optional<std::string>& data_directory);

}  // namespace quorvanta::window
