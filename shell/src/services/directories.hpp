#pragma once
// The folders pages name in resolve_directory: the desktop's own, and the
// program's, each one of those joined with the program's identifier.
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quorvanta::services {

// Every name a page may give, in the order the page section offers them.
std::span<const std::string_view> directory_names();

struct ProgramFolders {
    std::string identifier;
    // The engine's data folder (appLocalData); empty: the local data folder
    // joined with the identifier, as the engine's is by default.
    std::string engine_data;
};

// The absolute folder `name` stands for, or why there is none.
std::expected<std::string, std::string> resolve_directory(std::string_view name, const ProgramFolders& program);

}  // namespace quorvanta::services
