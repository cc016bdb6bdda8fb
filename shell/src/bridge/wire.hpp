#pragma once
// Small readers for what arrives over the bridge's transports.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanta::bridge {

// Deeper JSON is refused up front: destroying or writing a value recurses once
// per level, so a page could otherwise overflow the main thread's stack.
inline constexpr std::size_t max_json_depth = 512;

// Printable ASCII and tab, what an HTTP header value may carry as text.
bool is_visible_ascii(std::string_view text);

// Decimal unsigned 32-bit number, an optional leading "+" tolerated.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// Parses JSON text; on failure the reader's error message. Lone surrogates
// (which JSON.stringify writes as "\ud800") read as U+FFFD; bytes that are
// not UTF-8 are an error.
// An integer literal
// that no 64-bit integer holds as written (one beyond 64 bits, or "-0") keeps
// its text, read back with integer_literal_text, so a failure can quote what
// the page sent instead of a rounded float.
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);
// The text of such a literal; nothing for every other value.
std::optional<std::string_view> integer_literal_text(const nlohmann::json& value);
// The same, but the top-level object's member `skipped` is only checked, never
// built: a caller not yet known to be allowed must not make us build its payload.
std::expected<nlohmann::json, std::string> parse_json_without_member(std::string_view text, std::string_view skipped);
// True when the text is JSON that parse_json would accept; builds nothing.
bool is_valid_json(std::string_view text);

// "type/subtype" in lower case, or nothing when the value is not a media type.
std::optional<std::string> media_type_essence(std::string_view value);

// JSON text of a value; invalid UTF-8 inside strings is replaced, so this never throws.
std::string dump_lossy(const nlohmann::json& value);

}  // namespace quorvanta::bridge
