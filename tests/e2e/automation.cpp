/*
 * Polls for two things that appear some time after the program starts: the port file in its
 * profile folder, then a page target with a real address. Each probe answers nullopt for "not
 * yet", so running out of time gives an error from the first and an empty optional from the
 * second.
 */
#include "automation.hpp"

#include <sstream>

namespace quorvanta::testing {

std::expected<std::unique_ptr<CdpClient>, std::string> connect_automation(const std::filesystem::path& profile,
                                                                          std::chrono::milliseconds timeout) {
    auto endpoint = wait_for<std::pair<std::uint16_t, std::string>>(
        [&]() -> std::optional<std::pair<std::uint16_t, std::string>> {
            std::istringstream lines(read_file(profile / "DevToolsActivePort"));
            std::string port, path;
            // Fewer than two lines, or an empty first one, counts as not yet written and is read
            // again.
            if (!std::getline(lines, port) || !std::getline(lines, path) || port.empty()) return std::nullopt;
            return std::pair{static_cast<std::uint16_t>(std::stoul(port)), path};
        },
        timeout);
    if (!endpoint) return std::unexpected("no DevToolsActivePort in " + profile.string());
    return CdpClient::connect(endpoint->first, endpoint->second);
}

std::optional<Json> page_past_placeholder(CdpClient& cdp, std::chrono::milliseconds timeout) {
    return wait_for<Json>(
        [&]() -> std::optional<Json> {
            auto targets = cdp.call("Target.getTargets");
            // A failed query is simply retried until the timeout.
            if (!targets) return std::nullopt;
            for (const auto& info : (*targets)["targetInfos"]) {
                const auto url = info.value("url", std::string{});
                if (info.value("type", std::string{}) == "page" && !url.starts_with("data:") && url != "about:blank")
                    return info;
            }
            return std::nullopt;
        },
        timeout);
}

}  // namespace quorvanta::testing
