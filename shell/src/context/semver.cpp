/*
 * Reads a semantic version from text and writes it back. The parser works from the end: it cuts
 * off the build metadata, then the pre-release label, and splits what remains into three numbers.
 * Each part is checked as it is taken, and the first failure is returned as a message. No
 * exception reports bad input, and a partly filled version never reaches the caller.
 */
#include "context/semver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quorvanta::context {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// The parameter what names the part in the messages, such as "minor". Signs and spaces fail the
// digit check, and a lone "0" is allowed.
std::expected<std::uint64_t, std::string> parse_number(std::string_view text, std::string_view what) {
    if (text.empty()) return std::unexpected(fmt::format("empty {} version number", what));
    if (!all_digits(text)) return std::unexpected(fmt::format("{} version `{}` is not a number", what, text));
    if (text.size() > 1 && text[0] == '0')
        return std::unexpected(fmt::format("{} version `{}` has a leading zero", what, text));
    std::uint64_t value = 0;
    for (char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. The largest
        // value is 18446744073709551615: after 1844674407370955161 a digit 5 still fits, while for
        // a 6 the limit drops to 1844674407370955160 and the number is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::unexpected(fmt::format("{} version `{}` is too large", what, text));
        value = value * 10 + digit;
    }
    return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Pre-release numbers
// may not have leading zeros; build metadata may.
std::expected<void, std::string> check_label(std::string_view label, std::string_view what, bool numeric_strict) {
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = label.find('.', start);
        const std::string_view id = label.substr(start, dot == std::string_view::npos ? label.npos : dot - start);
        // Catches an empty label as well as leading, doubled and trailing dots. For "a." the
        // second round starts at the end of the text and finds nothing.
        if (id.empty()) return std::unexpected(fmt::format("empty identifier in {} `{}`", what, label));
        if (!std::all_of(id.begin(), id.end(), is_identifier_char))
            return std::unexpected(fmt::format("invalid character in {} `{}`", what, label));
        // With numeric_strict "01" is refused, but "0" and "01a" pass, the latter because it is
        // not a number.
        if (numeric_strict && id.size() > 1 && id[0] == '0' && all_digits(id))
            return std::unexpected(fmt::format("numeric identifier `{}` in {} has a leading zero", id, what));
        if (dot == std::string_view::npos) return {};
        start = dot + 1;
    }
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    // The build part must go first, as it may contain hyphens: in "1.2.3+a-b" a search for the
    // hyphen would otherwise take "b" for a pre-release label.
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        const std::string_view build = core.substr(plus + 1);
        if (auto ok = check_label(build, "build metadata", false); !ok) return std::unexpected(ok.error());
        v.build = std::string(build);
        core = core.substr(0, plus);
    }
    // The first hyphen divides, so "1.2.3-a-b" has the label "a-b".
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        const std::string_view pre = core.substr(dash + 1);
        if (auto ok = check_label(pre, "pre-release", true); !ok) return std::unexpected(ok.error());
        v.pre = std::string(pre);
        core = core.substr(0, dash);
    }
    const auto dot1 = core.find('.');
    const auto dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || core.find('.', dot2 + 1) != std::string_view::npos)
        return std::unexpected(fmt::format("`{}` is not of the form MAJOR.MINOR.PATCH", text));
    auto major = parse_number(core.substr(0, dot1), "major");
    if (!major) return std::unexpected(major.error());
    // For "1.20.3" the dots are at 1 and 4, so two characters are taken from position 2.
    auto minor = parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = parse_number(core.substr(dot2 + 1), "patch");
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

// Gives back the exact text for any version that parse accepted, since leading zeros in the
// numbers are refused there and the labels are stored unchanged.
std::string SemVer::to_string() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    if (!pre.empty()) out += "-" + pre;
    if (!build.empty()) out += "+" + build;
    return out;
}

}  // namespace quorvanta::context
