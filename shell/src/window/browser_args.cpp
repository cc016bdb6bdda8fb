/*
 * Produces the engine's switch string for a window entry and, separately, cuts such a string into
 * single arguments. The two functions do not call each other.
 */
#include "window/browser_args.hpp"

#include <fmt/format.h>

namespace quorvanta::window {

std::string browser_args_text(const MainWindowSpec& window_entry) {
    // Configured text wins even when empty, and proxy_url is then not looked at.
    if (window_entry.additional_browser_args) return *window_entry.additional_browser_args;
    std::string args = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    // No entry key turns autoplay on, so its switch never joins the default.
    if (window_entry.proxy_url) {
        const auto& proxy = *window_entry.proxy_url;
        bool socks = proxy.scheme == "socks5";
        // SOCKS has no scheme default in the URL rules; its well-known port is 1080.
        std::uint16_t port = proxy.port ? *proxy.port : socks ? 1080 : proxy.port_or_default();
        args += fmt::format(" --proxy-server={}://{}:{}", socks ? "socks5" : "http", proxy.host, port);
    }
    return args;
}

std::expected<std::vector<std::string>, std::string> split_command_line(std::string_view text) {
    std::vector<std::string> out;
    std::string current;
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Escapes work inside quotes too, so a literal backslash must be doubled. One at the very
        // end is kept as it is.
        if (c == '\\' && i + 1 < text.size()) {
            current += text[++i];
            in_word = true;
        } else if (c == '"') {
            quoted = !quoted;
            // Quotes alone start a word, so "" yields an empty argument.
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (in_word) out.push_back(std::move(current));
            current.clear();
            in_word = false;
        } else {
            current += c;
            in_word = true;
        }
    }
    if (quoted) return std::unexpected("unbalanced double quote in the browser arguments");
    if (in_word) out.push_back(std::move(current));
    return out;
}

}  // namespace quorvanta::window
