#pragma once
// The running program's automation port (CASEMENT_WEBVIEW_AUTOMATION=true),
// reached from outside as any DevTools client would.
#include "program_process.hpp"
#include "support/cdp_client.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quorvanta::testing {

// Connects once the engine has written DevToolsActivePort into the profile folder.
std::expected<std::unique_ptr<CdpClient>, std::string> connect_automation(const std::filesystem::path& profile,
                                                                          std::chrono::milliseconds timeout = deadline);

// The window's page target, once the program has sent it past its blank
// first document (the engine's placeholder or about:blank).
std::optional<Json> page_past_placeholder(CdpClient& cdp, std::chrono::milliseconds timeout = deadline);

}  // namespace quorvanta::testing
