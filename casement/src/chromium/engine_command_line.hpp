#pragma once
// The engine's command line: the configured switches plus the few that our
// own plumbing needs, and nothing else.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace casement::chromium {

struct EngineLaunch {
    std::filesystem::path executable;
    std::optional<std::string> profile_folder;
    std::vector<std::string> browser_args;
    bool headless = false;
    bool as_root = false;
    bool automation = false;  // also listen for test drivers on a loopback port
    std::optional<std::string> window_class;
};

// The document every window shows until its setup is complete and it is sent
// to its start address.
inline constexpr const char* blank_document = "data:text/html,";

std::vector<std::string> engine_command_line(const EngineLaunch& launch);

// The switches added to every start, for documentation and tests.
std::vector<std::string> plumbing_switches(const EngineLaunch& launch);

}  // namespace casement::chromium
