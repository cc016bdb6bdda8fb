#include "os/user_dirs.hpp"

namespace casement::os {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    return text;
}

// The text inside the double quotes that `line` starts with, escapes undone;
// nothing when it is not quoted to its end or asks the shell for more than
// text ($ or ` outside an escape).
std::optional<std::string> quoted(std::string_view line) {
    if (line.empty() || line.front() != '"') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Only blanks, or a comment after them, may follow.
            const std::string_view rest = line.substr(i + 1);
            const std::string_view after = skip_blanks(rest);
            if (!after.empty() && (after.front() != '#' || after.size() == rest.size())) return std::nullopt;
            return value;
        }
        if (c == '\0') return std::nullopt;
        if (c == '\\' && i + 1 < line.size()) {
            const char next = line[i + 1];
            // Inside double quotes the shell undoes only these.
            if (next == '"' || next == '\\' || next == '$' || next == '`') {
                value += next;
                ++i;
                continue;
            }
        }
        if (c == '`') return std::nullopt;
        // $HOME is marked with a NUL, which no path holds, for the caller to replace.
        if (c == '$') {
            if (value.empty() && line.substr(i).starts_with("$HOME") &&
                (i + 5 == line.size() || line[i + 5] == '/' || line[i + 5] == '"')) {
                value += '\0';
                i += 4;
                continue;
            }
            return std::nullopt;
        }
        value += c;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> user_dir_setting(std::string_view text, std::string_view key, std::string_view home) {
    const std::string name = "XDG_" + std::string(key) + "_DIR";
    std::optional<std::string> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = skip_blanks(line);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.starts_with(name)) continue;
        line = skip_blanks(line.substr(name.size()));
        if (line.empty() || line.front() != '=') continue;
        auto value = quoted(skip_blanks(line.substr(1)));
        if (!value) continue;
        if (!value->empty() && value->front() == '\0') {
            value->replace(0, 1, home);
        } else if (value->empty() || value->front() != '/') {
            continue;  // relative: xdg-user-dirs ignores it too
        }
        found = std::move(*value);
    }
    return found;
}

}  // namespace casement::os
