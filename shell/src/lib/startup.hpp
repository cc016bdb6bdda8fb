#pragma once
// Start-up steps of run() that are independent of the window shell: making
// the context on its own thread and the fixed-runtime environment rule.
#include "context/shell_context.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvanta::lib {

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
inline constexpr const char* context_thread_name = "shell-context";

using ContextFactory = std::function<context::ShellContext()>;

// Runs the factory on a thread with an 8 MiB stack and waits for it. Every
// failure is reported the way start-up reports it; this never returns on failure.
context::ShellContext make_context_on_thread(const ContextFactory& factory);

// The variable and value the fixed-runtime mode asks for, if any.
struct EnvironmentSetting {
    std::string name;
    std::string value;
};
std::optional<EnvironmentSetting> fixed_runtime_environment(const context::ShellConfig& config,
                                                            const std::optional<std::filesystem::path>& executable_dir);

}  // namespace quorvanta::lib
