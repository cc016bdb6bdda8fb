/*
 * Turns text from the page into checked values: JSON, decimal numbers and media types. JSON text
 * is first scanned for nesting depth, then parsed, and a failed parse gets one more try on a
 * repaired copy. The full parse feeds parser events into a builder that keeps some integer
 * literals as text; a list of number tokens, made beforehand from the same text, tells it which
 * zeros were negative. Failures come back as empty optionals or error strings; the parser's
 * exceptions are caught here.
 */
#include "bridge/wire.hpp"

#include "bridge/page_texts.hpp"

#include <casement/utf8.hpp>

#include <algorithm>
#include <charconv>
#include <vector>

namespace quorvanta::bridge {

bool is_visible_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
}

// The digit test refuses "-1", "++1" and a lone "+". from_chars then catches overflow:
// "4294967295" is read, "4294967296" gives nothing.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

// Counts brackets without recursion or allocation, so it can run on text of any depth. "[[1],{}]"
// gives 2. Brackets inside strings don't count, hence the tracking of quotes and escapes.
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

using Json = nlohmann::json;

// Such literals are held as binary values under this subtype: JSON text never
// produces a binary value, so nothing a page sends can be mistaken for one.
constexpr std::uint8_t integer_literal_subtype = 0x49;

// Tells an overflowed integer such as 18446744073709551616 from a true float such as 1.5 or 1e3.
bool is_integer_syntax(std::string_view number) {
    return number.find_first_of(".eE") == std::string_view::npos;
}

// Whether each number token of the text, in document order, is "-0". The
// reader reports "-0" as the integer 0, and its events carry no text.
std::vector<bool> negative_zero_tokens(std::string_view text) {
    // One flag per number token: [-0, 7, -0.0] gives true, false, false. Digits inside strings
    // must not count, or all later flags would belong to the wrong numbers.
    std::vector<bool> out;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t end = i;
            while (end < text.size() && std::string_view("+-.0123456789eE").find(text[end]) != std::string_view::npos)
                ++end;
            out.push_back(text.substr(i, end - i) == "-0");
            // Steps back one character because the loop's own increment follows.
            i = end - 1;
        }
    }
    return out;
}

// Builds the value as the library's own reader would, except for the integer
// literals above.
class ValueBuilder : public nlohmann::json_sax<Json> {
public:
    // Writes straight into root, which must outlive the builder. The flags must come from the very
    // text that is parsed, since they are matched to numbers by position alone.
    ValueBuilder(Json& root, std::vector<bool> negative_zeros) : root_(root), negative_zeros_(std::move(negative_zeros)) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override {
        const bool negative_zero = next_is_negative_zero();
        return negative_zero ? put(literal("-0")) : put(value);
    }
    bool number_unsigned(number_unsigned_t value) override {
        // The result is dropped; the call only moves past this number's flag. Each number callback
        // must take exactly one flag to stay in step.
        next_is_negative_zero();
        return put(value);
    }
    bool number_float(number_float_t value, const string_t& text) override {
        next_is_negative_zero();
        // The reader falls back to a float only when an integer overflows.
        return is_integer_syntax(text) ? put(literal(text)) : put(value);
    }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        // Held until the member's value arrives. Nested keys may overwrite it, because a container
        // is placed under its key as soon as it opens.
        key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // Throwing leaves the parse at once and carries the message to parse_repairing.
        throw error;
    }

private:
    static Json literal(std::string_view text) {
        return Json::binary(Json::binary_t::container_type(text.begin(), text.end()), integer_literal_subtype);
    }
    bool next_is_negative_zero() {
        // The index moves only while flags remain, so it never runs past the end.
        return next_token_ < negative_zeros_.size() && negative_zeros_[next_token_++];
    }
    // Where the next value goes; containers on the stack are always the last
    // value of their parent, so their addresses stay put while they are open.
    Json* place(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // With a duplicate key the later value replaces the earlier one.
        return &(parent[key_] = std::move(value));
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool open(Json container) {
        // The pointer kept is that of the placed container, not of the local one, so later values
        // land inside the tree.
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<bool> negative_zeros_;
    std::size_t next_token_ = 0;
    // Containers not yet closed, outermost first; empty while the top-level value is awaited.
    std::vector<Json*> open_;
    std::string key_;
};

}  // namespace

namespace {
// Runs parse over the text; if that fails, once more over the text with lone
// surrogate escapes replaced (JSON.stringify writes them as "\ud800", which the
// parser refuses), so that a page's call still reaches its reply.
template <typename Parse>
std::expected<nlohmann::json, std::string> parse_repairing(std::string_view text, Parse parse) {
    try {
        return parse(text);
    } catch (const nlohmann::json::exception& e) {
        const std::string repaired = casement::lone_surrogate_escapes_replaced(text);
        // Nothing was replaced, so a second try would fail in the same way.
        if (repaired == text) return std::unexpected(std::string(e.what()));
        try {
            return parse(repaired);
        } catch (const nlohmann::json::exception&) {
            // Reports the first error, which refers to the text as it was received, not to the
            // repaired copy.
            return std::unexpected(std::string(e.what()));
        }
    }
}
}  // namespace

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
    // Exactly max_json_depth levels still pass. The check must come before the parse, which would
    // already build the deep value.
    if (nesting_depth(text) > max_json_depth) return std::unexpected(texts::json_too_deep(max_json_depth));
    return parse_repairing(text, [](std::string_view source) {
        Json root;
        // Flags, builder and root are made afresh for each try, so a half-built value or a used-up
        // flag index never reaches the second one.
        ValueBuilder builder(root, negative_zero_tokens(source));
        Json::sax_parse(source, &builder);
        return root;
    });
}

// The view points into the value's own bytes and is valid only while that value lives unchanged.
std::optional<std::string_view> integer_literal_text(const nlohmann::json& value) {
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != integer_literal_subtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::expected<nlohmann::json, std::string> parse_json_without_member(std::string_view text, std::string_view skipped) {
    if (nesting_depth(text) > max_json_depth) return std::unexpected(texts::json_too_deep(max_json_depth));
    return parse_repairing(text, [skipped](std::string_view source) {
        return nlohmann::json::parse(source, [skipped](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
            // Depth 1 is a key of the top-level object, so a nested member of the same name stays.
            // Skipping "payload" in {"cmd":"x","payload":{"a":1}} leaves {"cmd":"x"}, yet a syntax
            // error within the payload still fails the parse.
            return !(depth == 1 && event == nlohmann::json::parse_event_t::key && parsed == skipped);
        });
    });
}

bool is_valid_json(std::string_view text) {
    if (nesting_depth(text) > max_json_depth) return false;
    return nlohmann::json::accept(text) || nlohmann::json::accept(casement::lone_surrogate_escapes_replaced(text));
}

std::optional<std::string> media_type_essence(std::string_view value) {
    // Without a semicolon, find gives npos and substr takes the whole value.
    const std::string_view essence = trim(value.substr(0, value.find(';')));
    const auto slash = essence.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto type = essence.substr(0, slash), subtype = essence.substr(slash + 1);
    // A second slash is refused here too, as "/" is no token character.
    if (type.empty() || subtype.empty() || !std::ranges::all_of(type, is_token_char) ||
        !std::ranges::all_of(subtype, is_token_char))
        return std::nullopt;
    // Parameters must each be name=value.
    std::string_view rest = value.find(';') == std::string_view::npos ? std::string_view{} : value.substr(value.find(';'));
    // At the top of each round rest starts with the semicolon that is removed first.
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const auto next = rest.find(';');
        const auto param = trim(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
        // Empty parameters are tolerated, so "text/plain;" is accepted.
        if (param.empty()) continue;
        const auto eq = param.find('=');
        // Refuses "=x", "x" and "x=": both name and value must be there.
        if (eq == 0 || eq == std::string_view::npos || eq + 1 == param.size()) return std::nullopt;
        if (!std::ranges::all_of(param.substr(0, eq), is_token_char)) return std::nullopt;
    }
    std::string out(essence);
    // Lowers ASCII letters only, whatever the locale. "Text/HTML; charset=utf-8" returns
    // "text/html", its parameters checked but dropped.
    std::ranges::transform(out, out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    return out;
}

std::string dump_lossy(const nlohmann::json& value) {
    // The arguments ask for compact output with non-ASCII characters left as they are; the replace
    // handler stands in for the default one, which throws on invalid UTF-8.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorvanta::bridge
