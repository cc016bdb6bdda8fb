#include "bridge/wire.hpp"

#include "bridge/page_texts.hpp"

#include <algorithm>
#include <charconv>

namespace quorvanta::bridge {

bool is_visible_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

std::size_t nesting_depth(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

bool is_token_char(char c) {
    static constexpr std::string_view specials = "()<>@,;:\\\"/[]?={} \t";
    return c > 0x20 && c < 0x7f && specials.find(c) == std::string_view::npos;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
    if (nesting_depth(text) > max_json_depth) return std::unexpected(texts::json_too_deep(max_json_depth));
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<nlohmann::json, std::string> parse_json_without_member(std::string_view text, std::string_view skipped) {
    if (nesting_depth(text) > max_json_depth) return std::unexpected(texts::json_too_deep(max_json_depth));
    try {
        return nlohmann::json::parse(text, [skipped](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            return !(depth == 1 && event == nlohmann::json::parse_event_t::key && parsed == skipped);
        });
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

bool is_valid_json(std::string_view text) {
    return nesting_depth(text) <= max_json_depth && nlohmann::json::accept(text);
}

std::optional<std::string> media_type_essence(std::string_view value) {
    const std::string_view essence = trim(value.substr(0, value.find(';')));
    const auto slash = essence.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto type = essence.substr(0, slash), subtype = essence.substr(slash + 1);
    if (type.empty() || subtype.empty() || !std::ranges::all_of(type, is_token_char) ||
        !std::ranges::all_of(subtype, is_token_char))
        return std::nullopt;
    // Parameters must each be name=value.
    std::string_view rest = value.find(';') == std::string_view::npos ? std::string_view{} : value.substr(value.find(';'));
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const auto next = rest.find(';');
        const auto param = trim(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
        if (param.empty()) continue;
        const auto eq = param.find('=');
        if (eq == 0 || eq == std::string_view::npos || eq + 1 == param.size()) return std::nullopt;
        if (!std::ranges::all_of(param.substr(0, eq), is_token_char)) return std::nullopt;
    }
    std::string out(essence);
    std::ranges::transform(out, out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return out;
}

std::string dump_lossy(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvanta::bridge
