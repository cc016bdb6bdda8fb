/*
 * Turns the JSON configuration text into a ConfigModel, or into one GenError with the file, the
 * key path and the problem. parse_json builds the tree, then parse_config walks it section by
 * section through Fields readers, one per JSON object, which share a single error slot. Window
 * entries go through read_field overloads picked by a tag type from the window field table. The
 * first problem recorded wins: later reads return fallbacks, and the half-filled model is dropped
 * at the end.
 */
#include "config_reader.hpp"

#include "context/semver.hpp"
#include "support/url.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <set>
#include <span>
#include <utility>

namespace quorvanta::codegen {
namespace {

// Object order matters: header and service lists keep the order of the file.
using Json = nlohmann::ordered_json;

// Worded with its article so that wrong_type can put it straight into a message. Integers and
// floats are both "a number", so range problems need a text of their own.
std::string a_type(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "a number";
        default: return "an unsupported value";
    }
}

std::string wrong_type(std::string_view expected, const Json& found) {
    return fmt::format("expected {}, found {}", expected, a_type(found));
}

// Reads the keys of one object. The first problem is kept in `error`; once it
// is set every further read is a no-op, so callers read field after field and
// check once at the end.
class Fields {
public:
    // Keeps references to the object, the file name and the error slot, so all three must outlive
    // the reader. Giving a nested reader the same slot lets a failure inside it stop the outer
    // reads too.
    Fields(const Json& object, std::string path, const std::string& file, std::optional<GenError>& error)
        : object_(object), path_(std::move(path)), file_(file), error_(error) {}

    std::string path_of(std::string_view key) const {
        return path_.empty() ? std::string(key) : fmt::format("{}.{}", path_, key);
    }
    bool ok() const { return !error_.has_value(); }
    // Takes a complete path, which suits array elements such as app.windows[1], while fail takes a
    // key of this object. A second problem is dropped, so the message names the earliest one
    // found.
    void fail_at(std::string path, std::string problem) {
        if (!error_) error_ = GenError{file_, std::move(path), std::move(problem)};
    }
    void fail(std::string_view key, std::string problem) { fail_at(path_of(key), std::move(problem)); }

    // Refuses every key outside `known`.
    void only(std::initializer_list<std::string_view> known) { only(std::span(known.begin(), known.size())); }
    void only(std::span<const std::string_view> known) {
        for (const auto& [key, value] : object_.items()) {
            if (std::find(known.begin(), known.end(), key) == known.end()) {
                fail(key, "unknown key");
                return;
            }
        }
    }

    // The value under key; nullptr when absent or after an error.
    const Json* find(std::string_view key) const {
        // nullptr thus means absent or already failed; callers that report a missing key tell the
        // two apart with ok().
        if (error_) return nullptr;
        const auto it = object_.find(std::string(key));
        return it == object_.end() ? nullptr : &*it;
    }
    // Like find, but null counts as absent (for optional settings).
    const Json* find_set(std::string_view key) const {
        const Json* j = find(key);
        return j && !j->is_null() ? j : nullptr;
    }

    // An explicit null is a type error here, because find returns it like any other value;
    // optional_flag takes null as unset.
    bool flag(std::string_view key, bool fallback) {
        const Json* j = find(key);
        if (!j) return fallback;
        if (!j->is_boolean()) return fail(key, wrong_type("a boolean", *j)), fallback;
        return j->get<bool>();
    }
    std::optional<bool> optional_flag(std::string_view key) {
        const Json* j = find_set(key);
        if (!j) return std::nullopt;
        if (!j->is_boolean()) return fail(key, wrong_type("a boolean", *j)), std::nullopt;
        return j->get<bool>();
    }
    std::optional<std::string> optional_text(std::string_view key) {
        const Json* j = find_set(key);
        if (!j) return std::nullopt;
        if (!j->is_string()) return fail(key, wrong_type("a string", *j)), std::nullopt;
        return j->get<std::string>();
    }
    std::string text(std::string_view key, std::string fallback) {
        const Json* j = find(key);
        if (!j) return fallback;
        if (!j->is_string()) return fail(key, wrong_type("a string", *j)), fallback;
        return j->get<std::string>();
    }
    // Every failure returns an empty string, so callers test ok() before they check the text any
    // further.
    std::string required_text(std::string_view key) {
        const Json* j = find(key);
        if (!j) {
            if (ok()) fail(key, "missing required key");
            return {};
        }
        if (!j->is_string()) return fail(key, wrong_type("a string", *j)), std::string();
        std::string value = j->get<std::string>();
        if (value.empty()) fail(key, "must not be empty");
        return value;
    }
    std::optional<double> optional_number(std::string_view key) {
        const Json* j = find_set(key);
        if (!j) return std::nullopt;
        if (!j->is_number()) return fail(key, wrong_type("a number", *j)), std::nullopt;
        return j->get<double>();
    }
    double number(std::string_view key, double fallback) {
        const Json* j = find(key);
        if (!j) return fallback;
        if (!j->is_number()) return fail(key, wrong_type("a number", *j)), fallback;
        return j->get<double>();
    }
    // Sizes: a positive number.
    double size(std::string_view key, double fallback) {
        // The fallback has to pass the same test, so a default of 0 or less would turn an absent
        // key into an error.
        const double value = number(key, fallback);
        if (ok() && !(value > 0)) fail(key, "must be greater than 0");
        return value;
    }
    std::optional<double> optional_size(std::string_view key) {
        // Absent or null stays unset and skips the range test.
        const auto value = optional_number(key);
        if (value && !(*value > 0)) fail(key, "must be greater than 0");
        return value;
    }

    template <class E>
    std::optional<E> optional_choice(std::string_view key, std::initializer_list<std::pair<std::string_view, E>> pairs) {
        // Adapts the inline list to the table form that the span overload reads. The vector lives
        // until that call returns, which is as long as the span needs it.
        std::vector<window::ChoiceName<E>> names;
        for (const auto& [text, value] : pairs) names.push_back({text, value, text});
        return optional_choice(key, std::span<const window::ChoiceName<E>>(names));
    }
    template <class E, std::size_t N>
    std::optional<E> optional_choice(std::string_view key, const std::array<window::ChoiceName<E>, N>& names) {
        return optional_choice(key, std::span<const window::ChoiceName<E>>(names));
    }
    template <class E>
    std::optional<E> optional_choice(std::string_view key, std::span<const window::ChoiceName<E>> names) {
        const Json* j = find_set(key);
        if (!j) return std::nullopt;
        // Gathered before the type check because both messages below quote the list.
        std::string allowed;
        for (const auto& name : names) allowed += fmt::format("{}\"{}\"", allowed.empty() ? "" : ", ", name.text);
        if (!j->is_string()) return fail(key, wrong_type(fmt::format("one of {}", allowed), *j)), std::nullopt;
        const auto& s = j->get_ref<const std::string&>();
        for (const auto& name : names)
            if (s == name.text) return name.value;
        fail(key, fmt::format("`{}` is not one of {}", s, allowed));
        return std::nullopt;
    }

    // A nested object, or nullptr when absent; anything else is an error.
    const Json* object(std::string_view key) {
        const Json* j = find(key);
        if (j && !j->is_object()) return fail(key, wrong_type("an object", *j)), nullptr;
        return j;
    }
    const Json* array(std::string_view key) {
        const Json* j = find(key);
        if (j && !j->is_array()) return fail(key, wrong_type("an array", *j)), nullptr;
        return j;
    }

    // Let the free functions below open a nested reader on the same file name and error slot.
    const std::string& file() const { return file_; }
    std::optional<GenError>& error() { return error_; }

private:
    const Json& object_;
    std::string path_;
    const std::string& file_;
    std::optional<GenError>& error_;
};

// Gives a value only for a JSON integer from 0 to max. A number written with a fraction, such as
// 3.0, is a float to the parser and is refused. With max 255, 255 passes and 256 does not.
std::optional<std::uint64_t> as_unsigned(const Json& j, std::uint64_t max) {
    if (!j.is_number_integer()) return std::nullopt;
    if (j.is_number_unsigned()) {
        const auto v = j.get<std::uint64_t>();
        return v <= max ? std::optional(v) : std::nullopt;
    }
    // The sign test has to come before the cast, which would turn -1 into the largest 64-bit value
    // and let it pass under a large enough max.
    const auto v = j.get<std::int64_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > max) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
}

// Reverse-domain form: dot-separated, non-empty segments of letters, digits and
// hyphens. The identifier names the engine's data folder, so nothing else
// (no separators, no "..") may reach a path.
bool is_identifier(std::string_view id) {
    if (id.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const auto dot = id.find('.', start);
        const auto segment = id.substr(start, dot == id.npos ? id.npos : dot - start);
        // In "a..b" the second segment starts at 2 and the next dot is also at 2, so it is empty
        // and refused. A trailing dot fails the same way, while text without any dot is accepted
        // as one segment.
        if (segment.empty()) return false;
        for (char c : segment)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        if (dot == id.npos) return true;
        start = dot + 1;
    }
}

// An absolute URL is an external start address; text that does not even
// begin with a scheme is a path inside the local origin.
bool has_scheme(std::string_view text) {
    // "index.html" has no colon and "docs/a:b" has a slash before it, so both are paths; text that
    // starts with "https:" has a scheme.
    const auto colon = text.find(':');
    if (colon == text.npos || colon == 0) return false;
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A scheme opens with a letter; digits, +, - and . may only follow, so "1a:" is a path.
    if (!is_alpha(text[0])) return false;
    for (char c : text.substr(1, colon - 1))
        if (!(is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
    return true;
}

// Reads the digits from left to right in base 16, so "ff" is 15 * 16 + 15 = 255. Callers must pass
// no more than two digits, because the final cast keeps only the low eight bits.
std::optional<std::uint8_t> hex_byte(std::string_view two) {
    int value = 0;
    for (char c : two) {
        int digit = c >= '0' && c <= '9' ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
    }
    return static_cast<std::uint8_t>(value);
}

std::optional<std::vector<std::string>> read_text_list(Fields& f, std::string_view key) {
    // nullopt stands for absent, null or failed, while an empty array comes back as an empty list,
    // so callers can tell "not set" from "set to nothing".
    const Json* j = f.find_set(key);
    if (!j) return std::nullopt;
    if (!j->is_array()) return f.fail(key, wrong_type("an array", *j)), std::nullopt;
    std::vector<std::string> out;
    for (std::size_t i = 0; i < j->size(); ++i) {
        if (!(*j)[i].is_string()) {
            // The index in the path points at the offending element, for example bundle.icon[2].
            f.fail_at(fmt::format("{}[{}]", f.path_of(key), i), wrong_type("a string", (*j)[i]));
            return std::nullopt;
        }
        out.push_back((*j)[i].get<std::string>());
    }
    return out;
}

// How each kind of window field is read (window_fields.hpp). A key that is
// absent leaves the table's default in place.
namespace kind = window::kind;

// The current value is overwritten and never serves as a fallback, so the file must give a label.
void read_field(Fields& f, std::string_view key, kind::Label, std::string& value, WindowTexts&) {
    value = f.required_text(key);
    if (f.ok() && !std::all_of(value.begin(), value.end(), is_label_char))
        f.fail(key, fmt::format("`{}` may only hold letters, digits and - / : _", value));
}
// Passes the current value in as the fallback, which is how an absent key keeps the default.
void read_field(Fields& f, std::string_view key, kind::Text, std::string& value, WindowTexts&) {
    value = f.text(key, value);
}
void read_field(Fields& f, std::string_view key, kind::OptionalText, std::optional<std::string>& value, WindowTexts&) {
    value = f.optional_text(key);
}
void read_field(Fields& f, std::string_view key, kind::Flag, bool& value, WindowTexts&) { value = f.flag(key, value); }
void read_field(Fields& f, std::string_view key, kind::OptionalFlag, std::optional<bool>& value, WindowTexts&) {
    value = f.optional_flag(key);
}
void read_field(Fields& f, std::string_view key, kind::OptionalNumber, std::optional<double>& value, WindowTexts&) {
    value = f.optional_number(key);
}
void read_field(Fields& f, std::string_view key, kind::Size, double& value, WindowTexts&) { value = f.size(key, value); }
void read_field(Fields& f, std::string_view key, kind::OptionalSize, std::optional<double>& value, WindowTexts&) {
    value = f.optional_size(key);
}
// The type of E{} leads to the enum's name table, so an enum used with this kind needs a
// choice_names that accepts it.
template <typename E>
void read_field(Fields& f, std::string_view key, kind::OptionalChoice<E>, std::optional<E>& value, WindowTexts&) {
    value = f.optional_choice<E>(key, choice_names(E{}));
}
template <typename E>
void read_field(Fields& f, std::string_view key, kind::Choice<E>, E& value, WindowTexts&) {
    // An absent key, null and an unknown text all give nullopt and so leave the current value; the
    // unknown text has also set the error.
    value = f.optional_choice<E>(key, choice_names(E{})).value_or(value);
}
void read_field(Fields& f, std::string_view key, kind::TextList, std::optional<std::vector<std::string>>& value,
                WindowTexts&) {
    value = read_text_list(f, key);
}

void read_field(Fields& f, std::string_view key, kind::Address, window::StartAddress& value, WindowTexts& texts) {
    // Records the default's text before anything can return, so texts.url is filled even for an
    // absent key. std::get throws if the value holds a parsed URL, so this relies on read_window
    // having just reset the spec to a default that holds text.
    texts.url = std::get<std::string>(value.value);
    const Json* j = f.find(key);
    if (!j) return;
    if (!j->is_string()) return f.fail(key, wrong_type("a string", *j));
    const auto& text = j->get_ref<const std::string&>();
    if (text.empty()) return f.fail(key, "must not be empty");
    texts.url = text;
    // Without a scheme the text is kept as the string form of the address; with one it must parse
    // as a URL.
    if (!has_scheme(text)) {
        value = window::StartAddress{text};
        return;
    }
    auto url = support::Url::parse(text);
    if (!url) return f.fail(key, fmt::format("`{}` is not a valid URL: {}", text, url.error()));
    value = window::StartAddress{std::move(*url)};
}

void read_field(Fields& f, std::string_view key, kind::Proxy, std::optional<support::Url>& value, WindowTexts& texts) {
    // null counts as unset. Text and value are written only after the last check, so a refused
    // address leaves both as they were.
    const auto text = f.optional_text(key);
    if (!text) return;
    auto url = support::Url::parse(*text);
    if (!url) return f.fail(key, fmt::format("`{}` is not a valid URL: {}", *text, url.error()));
    if (url->scheme != "http" && url->scheme != "socks5")
        return f.fail(key, fmt::format("`{}` is neither an http nor a socks5 address", *text));
    if (url->host.empty()) return f.fail(key, fmt::format("`{}` names no host", *text));
    texts.proxy_url = *text;
    value = std::move(*url);
}

void read_field(Fields& f, std::string_view key, kind::Overflow,
                std::optional<std::variant<bool, window::OverflowMargin>>& value, WindowTexts&) {
    const Json* j = f.find_set(key);
    if (!j) return;
    if (j->is_boolean()) {
        value = j->get<bool>();
        return;
    }
    if (!j->is_object()) return f.fail(key, wrong_type("a boolean or an object", *j));
    Fields margin(*j, f.path_of(key), f.file(), f.error());
    margin.only({"width", "height"});
    window::OverflowMargin m;
    // Pairs each key with the member it fills, so both sides share one check. m is copied out only
    // after both succeeded, so no half-set margin reaches the window.
    for (auto [name, target] : {std::pair{"width", &m.width}, std::pair{"height", &m.height}}) {
        const Json* v = margin.find(name);
        if (!v) {
            // An unknown key refused by only() also makes find return nullptr, so a side counts as
            // missing only if nothing has failed yet.
            if (margin.ok()) margin.fail(name, "missing required key");
            return;
        }
        const auto n = as_unsigned(*v, std::numeric_limits<std::uint32_t>::max());
        if (!n) return margin.fail(name, "expected an unsigned 32-bit integer");
        *target = static_cast<std::uint32_t>(*n);
    }
    value = m;
}

void read_field(Fields& f, std::string_view key, kind::Point, std::optional<window::Position>& value, WindowTexts&) {
    const Json* j = f.find_set(key);
    if (!j) return;
    if (!j->is_object()) return f.fail(key, wrong_type("an object", *j));
    Fields pos(*j, f.path_of(key), f.file(), f.error());
    pos.only({"x", "y"});
    window::Position p;
    for (auto [name, target] : {std::pair{"x", &p.x}, std::pair{"y", &p.y}}) {
        // find tests for presence only; number then refuses whatever is not a number, null
        // included. Its fallback of 0 can come back only together with an error.
        if (!pos.find(name)) {
            if (pos.ok()) pos.fail(name, "missing required key");
            return;
        }
        *target = pos.number(name, 0);
    }
    value = p;
}

// "#rrggbb", "#rrggbbaa", [r, g, b] or [r, g, b, a].
void read_field(Fields& f, std::string_view key, kind::Color, std::optional<window::Rgba>& value, WindowTexts&) {
    const Json* j = f.find_set(key);
    if (!j) return;
    std::vector<std::uint8_t> channels;
    if (j->is_string()) {
        const auto& s = j->get_ref<const std::string&>();
        if (s.size() == 7 || s.size() == 9) {
            // Each pair of digits makes one channel, starting after the # at 1, 3 and 5: "#ff8000"
            // gives 255, 128 and 0. A pair that is not hex ends the loop early and leaves fewer
            // channels than the length calls for.
            for (std::size_t i = 1; i < s.size() && s[0] == '#'; i += 2) {
                const auto b = hex_byte(std::string_view(s).substr(i, 2));
                if (!b) break;
                channels.push_back(*b);
            }
        }
        if (channels.size() * 2 + 1 != s.size())
            return f.fail(key, fmt::format("`{}` is not a colour of the form #rrggbb or #rrggbbaa", s));
    } else if (j->is_array() && (j->size() == 3 || j->size() == 4)) {
        for (const auto& c : *j) {
            const auto n = as_unsigned(c, 255);
            if (!n) return f.fail(key, "colour channels must be integers from 0 to 255");
            channels.push_back(static_cast<std::uint8_t>(*n));
        }
    } else {
        return f.fail(key, wrong_type("a colour text or an array of 3 or 4 channels", *j));
    }
    value = window::Rgba{channels[0], channels[1], channels[2], channels.size() == 4 ? channels[3] : std::uint8_t{255}};
}

void read_field(Fields& f, std::string_view key, kind::StoreId, std::optional<std::array<std::uint8_t, 16>>& value,
                WindowTexts&) {
    const Json* j = f.find_set(key);
    if (!j) return;
    if (!j->is_array() || j->size() != 16) return f.fail(key, wrong_type("an array of 16 bytes", *j));
    // Filled locally and stored only once all 16 elements have passed, so a bad element leaves
    // value unchanged.
    std::array<std::uint8_t, 16> id{};
    for (std::size_t i = 0; i < 16; ++i) {
        const auto n = as_unsigned((*j)[i], 255);
        if (!n) return f.fail_at(fmt::format("{}[{}]", f.path_of(key), i), "expected a byte (0 to 255)");
        id[i] = static_cast<std::uint8_t>(*n);
    }
    value = id;
}

// Reduces the field table to its keys. read_window expands the same table into its reads, so the
// keys accepted and the keys read cannot drift apart.
#define QUORVANTA_FIELD_KEY(member, key, kind_, fallback, option, meaning) key,
constexpr std::string_view window_keys[] = {QUORVANTA_WINDOW_FIELDS(QUORVANTA_FIELD_KEY)};
#undef QUORVANTA_FIELD_KEY

void read_window(const Json& j, const std::string& path, const std::string& file, std::optional<GenError>& error,
                 window::MainWindowSpec& w, WindowTexts& texts) {
    Fields f(j, path, file, error);
    // Checked ahead of the reads, so a misspelt key is reported as unknown and not as a required
    // key that is missing.
    f.only(window_keys);
    // The overloads take a member's current value as its fallback, so the spec must hold its
    // defaults before the first read. Leftovers in w would otherwise pass for defaults.
    w = window::MainWindowSpec{};
// Turns each table row into one read_field call. The tag kind::kind_{} and the member's type
// together pick the overload, so a row whose kind does not fit its member fails to compile.
#define QUORVANTA_READ_FIELD(member, key, kind_, fallback, option, meaning) \
    read_field(f, key, kind::kind_{}, w.member, texts);
    QUORVANTA_WINDOW_FIELDS(QUORVANTA_READ_FIELD)
#undef QUORVANTA_READ_FIELD
}

// RFC 9110 token characters: a header name made of anything else would let a
// configured value split or corrupt the response head.
bool is_header_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        // Lists what is permitted, so space, colon, control characters and bytes above 127 all
        // fail.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

void read_security(Fields& app, context::SecurityConfig& security) {
    // An absent section leaves security untouched; a present one sets both flags, to false where
    // their key is absent.
    const Json* j = app.object("security");
    if (!j) return;
    Fields f(*j, app.path_of("security"), app.file(), app.error());
    f.only({"csp", "freezePrototype", "dangerousDisableAssetCspModification", "headers", "pattern"});
    security.csp = f.optional_text("csp");
    security.freeze_prototype = f.flag("freezePrototype", false);
    security.dangerous_disable_asset_csp_modification = f.flag("dangerousDisableAssetCspModification", false);
    if (const Json* headers = f.object("headers")) {
        Fields h(*headers, f.path_of("headers"), f.file(), f.error());
        // Appends the headers in file order. The first bad entry leaves the whole function, since
        // the recorded error already decides the outcome.
        for (const auto& [name, value] : headers->items()) {
            if (!is_header_name(name)) return h.fail(name, "is not a valid header name");
            if (!value.is_string()) return h.fail(name, wrong_type("a string", value));
            const auto& v = value.get_ref<const std::string&>();
            // The explicit length 3 keeps the NUL in the searched set; a view built from the bare
            // literal would stop before it.
            if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
                return h.fail(name, "header value must not contain line breaks or NUL");
            security.headers.emplace_back(name, v);
        }
    }
    // Only the direct pattern exists: pages call the bridge themselves.
    if (const Json* pattern = f.object("pattern")) {
        Fields p(*pattern, f.path_of("pattern"), f.file(), f.error());
        p.only({"use"});
        // The pattern is checked but not stored. An object without "use" fails in required_text,
        // so the comparison below sees only a non-empty text.
        const std::string use = p.required_text("use");
        if (p.ok() && use != "brownfield") p.fail("use", fmt::format("`{}` is not supported; use \"brownfield\"", use));
    }
}

void read_install_mode(Fields& bundle, context::ShellConfig& config) {
    const Json* windows = bundle.object("windows");
    if (!windows) return;
    Fields w(*windows, bundle.path_of("windows"), bundle.file(), bundle.error());
    w.only({"webviewInstallMode"});
    const Json* mode = w.object("webviewInstallMode");
    if (!mode) return;
    Fields m(*mode, w.path_of("webviewInstallMode"), w.file(), w.error());
    // Presence is tested separately because the choice below gives nullopt for an absent key, a
    // null and an unknown text alike.
    const Json* type = m.find("type");
    if (!type) {
        if (m.ok()) m.fail("type", "missing required key");
        return;
    }
    const auto kind =
        m.optional_choice<context::WebviewInstallMode>("type",
                                                       {{"downloadBootstrapper", context::WebviewInstallMode::download_bootstrapper},
                                                        {"embedBootstrapper", context::WebviewInstallMode::embed_bootstrapper},
                                                        {"offlineInstaller", context::WebviewInstallMode::offline_installer},
                                                        {"fixedRuntime", context::WebviewInstallMode::fixed_runtime},
                                                        {"skip", context::WebviewInstallMode::skip}});
    if (!kind) {
        // Only null gets here without an error, since optional_choice treats it as unset. The type
        // is required, so null is refused as a wrong type.
        if (m.ok()) m.fail("type", wrong_type("a string", *type));
        return;
    }
    config.webview_install_mode = *kind;
    if (*kind == context::WebviewInstallMode::fixed_runtime) {
        // The allowed keys depend on the mode, so this check has to wait for the type: a path
        // beside "skip" is an unknown key, while "fixedRuntime" demands one.
        m.only({"type", "path"});
        config.fixed_runtime_path = m.required_text("path");
    } else {
        m.only({"type"});
    }
}

bool has_control_char(std::string_view text) {
    // Covers tabs and line breaks as well. Taking unsigned char keeps UTF-8 bytes above 127 from
    // becoming negative and counting as below 0x20.
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// Texts that end up in one-line fields of a package's metadata.
void read_package_texts(Fields& b, ConfigModel& model) {
    // Expects the caller to have set model.publisher already, from the file or from the
    // identifier. After an earlier error the value may be meaningless, so it is not judged.
    if (b.ok() && (model.publisher.empty() || has_control_char(model.publisher) ||
                   model.publisher.find_first_of("<>,") != std::string::npos))
        b.fail("publisher", "must be one non-empty line without <, > or ,");
    model.publisher_email = b.optional_text("publisherEmail");
    if (const auto& email = model.publisher_email) {
        // The @ needs text on both sides: "@host" has it at 0 and "name@" at the last position,
        // and both are refused.
        const auto at = email->find('@');
        if (at == 0 || at == std::string::npos || at + 1 == email->size() ||
            email->find_first_of(" <>,") != std::string::npos || has_control_char(*email))
            b.fail("publisherEmail", fmt::format("`{}` is not a mail address", *email));
    }
    model.short_description = b.optional_text("shortDescription");
    if (const auto& line = model.short_description) {
        // Package managers show it as one line beside the name.
        if (line->empty() || line->size() > 80 || has_control_char(*line))
            b.fail("shortDescription", "must be one line of 1 to 80 characters");
    }
    model.long_description = b.optional_text("longDescription");
}

std::string publisher_from(std::string_view identifier) {
    // "com.kemra.quorvanta" -> "kemra"
    const auto first = identifier.find('.');
    if (first == identifier.npos) return std::string(identifier);
    const auto second = identifier.find('.', first + 1);
    // In "org.acme.tool" the dots are at 3 and 8, so 8 - 3 - 1 = 4 characters from position 4 give
    // "acme". With a single dot everything after it is taken, so "org.acme" gives "acme" too.
    return std::string(identifier.substr(first + 1, second == identifier.npos ? identifier.npos : second - first - 1));
}

// Parses JSON refusing duplicate keys: nlohmann keeps the last one silently.
GenResult<Json> parse_json(std::string_view text, const std::string& file) {
    // Holds one set of keys per object still open, the innermost last. The same key may thus
    // appear in a parent and its child or in two siblings, but not twice in one object.
    std::vector<std::set<std::string>> seen;
    std::optional<std::string> duplicate;
    auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
        // The parser reports object_start before the keys of that object, so seen.back() exists at
        // every key event.
        if (event == Json::parse_event_t::object_start) seen.emplace_back();
        else if (event == Json::parse_event_t::object_end) seen.pop_back();
        else if (event == Json::parse_event_t::key && !seen.back().insert(parsed.get<std::string>()).second && !duplicate)
            duplicate = parsed.get<std::string>();
        // Returning true keeps every parsed value; the callback only watches.
        return true;
    };
    try {
        Json j = Json::parse(text, callback);
        // Tested once the parse is complete, so a syntax error anywhere takes precedence over a
        // duplicate key.
        if (duplicate) return std::unexpected(GenError{file, "", fmt::format("duplicate key `{}`", *duplicate)});
        return j;
    } catch (const Json::exception& e) {
        // Not only syntax: a number beyond double's range is an out_of_range error.
        return std::unexpected(GenError{file, "", fmt::format("not valid JSON: {}", e.what())});
    }
}

}  // namespace

// Relative folders and icons are resolved against base_dir, while file is only stored and named in
// messages. Apart from the test that the frontend folder exists, the result depends on the
// arguments alone.
GenResult<ConfigModel> parse_config(std::string_view text, const std::filesystem::path& file,
                                    const std::filesystem::path& base_dir) {
    const std::string file_name = file.string();
    auto parsed = parse_json(text, file_name);
    if (!parsed) return std::unexpected(parsed.error());
    const Json& root = *parsed;
    if (!root.is_object()) return std::unexpected(GenError{file_name, "", wrong_type("an object", root)});

    ConfigModel model;
    model.file = file;
    auto& config = model.config;
    std::optional<GenError> error;
    Fields top(root, "", file_name, error);
    top.only({"$schema", "productName", "version", "identifier", "build", "app", "bundle", "plugins"});
    // The result is dropped: the call only makes sure that a given $schema is a string or null.
    top.optional_text("$schema");

    config.product_name = top.required_text("productName");
    config.version = top.required_text("version");
    // Skipped after an earlier error, when the version may be just the empty result of a failed
    // read.
    if (top.ok()) {
        if (auto v = context::SemVer::parse(config.version); !v)
            top.fail("version", fmt::format("`{}` is not a semantic version: {}", config.version, v.error()));
    }
    config.identifier = top.required_text("identifier");
    if (top.ok() && !is_identifier(config.identifier))
        top.fail("identifier", fmt::format("`{}` is not a reverse-domain identifier (letters, digits, - and .)",
                                           config.identifier));

    const Json* build = top.object("build");
    // object() returns nullptr for an absent section and for one of the wrong type; ok() limits
    // this message to the first case.
    if (!build && top.ok()) top.fail("build", "missing required key");
    if (build) {
        Fields b(*build, "build", file_name, error);
        b.only({"frontendDist"});
        config.frontend_dist = b.required_text("frontendDist");
        if (b.ok()) {
            // An absolute frontendDist replaces base_dir in this join and a relative one is
            // appended. Normalising then folds the dots without touching the disk: /work/app with
            // ../dist becomes /work/dist.
            model.frontend_dir = (base_dir / config.frontend_dist).lexically_normal();
            std::error_code ec;
            // The error_code form returns false instead of throwing, so a path that cannot be
            // examined ends in the same message as an absent folder.
            if (!std::filesystem::is_directory(model.frontend_dir, ec))
                b.fail("frontendDist", fmt::format("folder `{}` does not exist", model.frontend_dir.string()));
        }
    }

    const Json* app = top.object("app");
    if (!app && top.ok()) top.fail("app", "missing required key");
    if (app) {
        Fields a(*app, "app", file_name, error);
        a.only({"windows", "withGlobalShell", "security"});
        if (const Json* windows = a.array("windows")) {
            std::set<std::string> labels;
            for (std::size_t i = 0; i < windows->size() && a.ok(); ++i) {
                const std::string path = fmt::format("app.windows[{}]", i);
                const Json& entry = (*windows)[i];
                if (!entry.is_object()) {
                    a.fail_at(path, wrong_type("an object", entry));
                    break;
                }
                window::MainWindowSpec window_entry;
                WindowTexts texts;
                read_window(entry, path, file_name, error, window_entry, texts);
                // Runs only for a window read without error, so a bad label is never compared. If
                // the first two windows share a label, the path reported is app.windows[1].label.
                if (a.ok() && !labels.insert(window_entry.label).second)
                    a.fail_at(path + ".label", fmt::format("duplicate window label `{}`", window_entry.label));
                // Both lists grow together, so window_texts[i] belongs to windows[i]; adding to
                // just one would pair texts with the wrong window.
                config.windows.push_back(std::move(window_entry));
                model.window_texts.push_back(std::move(texts));
            }
        }
        config.with_global_api = a.flag("withGlobalShell", false);
        read_security(a, config.security);
    }

    if (const Json* bundle = top.object("bundle")) {
        Fields b(*bundle, "bundle", file_name, error);
        b.only({"icon", "publisher", "publisherEmail", "shortDescription", "longDescription", "windows"});
        if (auto icons = read_text_list(b, "icon")) {
            for (const auto& icon : *icons) {
                // The config keeps the text as written, the model the path resolved against
                // base_dir.
                config.bundle_icons.push_back(icon);
                model.icon_files.push_back((base_dir / icon).lexically_normal());
            }
        }
        // An empty publisher in the file does not fall back to the identifier; it stays empty and
        // is refused by read_package_texts, which needs this value set before it runs.
        model.publisher = b.optional_text("publisher").value_or(publisher_from(config.identifier));
        read_package_texts(b, model);
        read_install_mode(b, config);
    } else {
        // No check is needed here: a segment of a valid identifier is non-empty and holds only
        // letters, digits and hyphens, and an invalid identifier has already set the error.
        model.publisher = publisher_from(config.identifier);
    }

    if (const Json* plugins = top.object("plugins")) {
        // The settings are handed on as JSON text without looking inside them. Names cannot
        // collide, because parse_json has refused duplicate keys.
        for (const auto& [name, settings] : plugins->items()) config.service_settings.emplace(name, settings.dump());
    }

    // The one exit for the problems recorded by the readers. Without it, fallbacks returned after
    // the first error would pass for configured values.
    if (error) return std::unexpected(*error);
    return model;
}

GenResult<ConfigModel> read_config(const std::filesystem::path& file, Inputs& inputs) {
    // Recorded before the read, so the file is in the list even when reading it fails.
    inputs.add(file);
    auto text = read_file(file);
    if (!text) return std::unexpected(GenError{file.string(), "", text.error()});
    // Made absolute first because a bare file name has an empty parent path. The file's own folder
    // thus becomes the base for relative entries.
    auto base = std::filesystem::absolute(file).parent_path();
    return parse_config(*text, file, base);
}

}  // namespace quorvanta::codegen
