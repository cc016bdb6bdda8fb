/*
 * Turns the text of a key chord into a casement::Accelerator and back. The parser trims the text,
 * sets aside a '+' that is itself the key, splits the rest at '+', then reads the last part as the
 * key and the parts before it as modifiers. Both name lookups ignore case and reduce aliases to
 * one form, so a parsed chord written back may be spelled differently but reads as the same chord.
 * Refusals are returned as texts for the page, and nothing is kept between calls.
 */
#include "services/menu_accelerator.hpp"

#include "support/ascii.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace quorvanta::services {
namespace {

bool equal_nocase(std::string_view a, std::string_view b) {
    // Equal sizes keep b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (support::ascii_lower(a[i]) != support::ascii_lower(b[i])) return false;
    return true;
}

// Strips spaces only: a tab stays in the part, which then matches no name.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

enum class Modifier { ctrl, alt, shift, super };

std::optional<Modifier> modifier_named(std::string_view name) {
    // Several spellings share one modifier, so the parser's check for repeats works on meaning and
    // not on spelling.
    static constexpr std::array<std::pair<std::string_view, Modifier>, 11> names{{
        {"ctrl", Modifier::ctrl},
        {"control", Modifier::ctrl},
        {"cmdorctrl", Modifier::ctrl},
        {"commandorcontrol", Modifier::ctrl},
        {"alt", Modifier::alt},
        {"option", Modifier::alt},
        {"shift", Modifier::shift},
        {"super", Modifier::super},
        {"cmd", Modifier::super},
        {"command", Modifier::super},
        {"meta", Modifier::super},
    }};
    for (const auto& [text, modifier] : names)
        if (equal_nocase(name, text)) return modifier;
    return std::nullopt;
}

// The key as casement::Accelerator names it.
std::optional<std::string> key_named(std::string_view name) {
    // A lone "f" is the letter F, not an unfinished function key. Other single characters, such as
    // "-" or ",", go on to the table.
    if (name.size() == 1) {
        const char c = name.front();
        if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
    }
    // No name in the table below starts with F, so refusing here loses none of them. Two digits at
    // most also keep the number below 100.
    if (name.size() >= 2 && name.size() <= 3 && (name.front() == 'F' || name.front() == 'f')) {
        int number = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        // The test for a leading zero refuses "F05", which would otherwise read as F5.
        if (name[1] != '0' && number >= 1 && number <= 24) return fmt::format("F{}", number);
        return std::nullopt;
    }
    // Accepted spelling first, the key's own name second. "+" is not listed because the parser
    // turns it into "Plus" itself.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 31> names{{
        {"Enter", "Enter"},       {"Return", "Enter"},      {"Escape", "Escape"},      {"Esc", "Escape"},
        {"Tab", "Tab"},           {"Space", "Space"},       {"Backspace", "Backspace"}, {"Delete", "Delete"},
        {"Del", "Delete"},        {"Insert", "Insert"},     {"Home", "Home"},          {"End", "End"},
        {"PageUp", "PageUp"},     {"PageDown", "PageDown"}, {"Up", "Up"},              {"ArrowUp", "Up"},
        {"Down", "Down"},         {"ArrowDown", "Down"},    {"Left", "Left"},          {"ArrowLeft", "Left"},
        {"Right", "Right"},       {"ArrowRight", "Right"},  {"Plus", "Plus"},          {"Minus", "Minus"},
        {"-", "Minus"},           {"Comma", "Comma"},       {",", "Comma"},            {"Period", "Period"},
        {".", "Period"},          {"Slash", "Slash"},       {"/", "Slash"},
    }};
    for (const auto& [text, key] : names)
        if (equal_nocase(name, text)) return std::string(key);
    return std::nullopt;
}

}  // namespace

std::expected<casement::Accelerator, std::string> parse_accelerator(std::string_view text) {
    // Measured before trimming, so spaces count. Later refusals quote the text, and this bounds
    // their length too.
    if (text.size() > max_accelerator_text)
        return std::unexpected(fmt::format("an accelerator is at most {} characters", max_accelerator_text));
    if (trimmed(text).empty()) return std::unexpected(std::string("an accelerator needs a key"));

    // "+" as the key itself: "Ctrl++", or "+" alone.
    std::string_view rest = trimmed(text);
    std::optional<std::string_view> plus_key;
    if (rest == "+") {
        plus_key = rest;
        rest = {};
    } else if (rest.ends_with("++")) {
        plus_key = rest.substr(rest.size() - 1);
        rest = rest.substr(0, rest.size() - 2);
    }
    std::vector<std::string_view> parts;
    // For "+" alone nothing is left to split, and splitting would put an empty part before the
    // key. Either way at least one part results, which parts.back() relies on.
    if (!rest.empty() || !plus_key) {
        std::size_t start = 0;
        while (true) {
            const auto end = rest.find('+', start);
            // "Ctrl+Shift+K" is cut at 4 and 10; the last search finds no '+', and npos as the
            // length takes the rest, "K".
            parts.push_back(trimmed(rest.substr(start, end == std::string_view::npos ? end : end - start)));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    if (plus_key) parts.push_back(*plus_key);

    casement::Accelerator chord;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto modifier = modifier_named(parts[i]);
        if (!modifier) {
            // "Ctrl++K" splits into "Ctrl", "" and "K", and is refused here.
            if (parts[i].empty()) return std::unexpected(fmt::format("accelerator `{}` has an empty part", text));
            return std::unexpected(fmt::format(
                "`{}` is not a modifier in accelerator `{}`: the modifiers are Ctrl, Alt, Shift, Super and CmdOrCtrl, "
                "and the one key comes last",
                parts[i], text));
        }
        bool* flag = nullptr;
        switch (*modifier) {
            case Modifier::ctrl: flag = &chord.ctrl; break;
            case Modifier::alt: flag = &chord.alt; break;
            case Modifier::shift: flag = &chord.shift; break;
            case Modifier::super: flag = &chord.super; break;
        }
        // "Ctrl+CmdOrCtrl+K" is refused too, as both names set the same flag.
        if (*flag) return std::unexpected(fmt::format("modifier `{}` appears twice in accelerator `{}`", parts[i], text));
        *flag = true;
    }
    const std::string_view last = parts.back();
    // "Ctrl+" leaves an empty last part and "Ctrl+Shift" a modifier where the key belongs.
    if (last.empty() || modifier_named(last)) return std::unexpected(fmt::format("accelerator `{}` has no key", text));
    auto key = last == "+" ? std::optional<std::string>("Plus") : key_named(last);
    if (!key) return std::unexpected(fmt::format("unknown key `{}` in accelerator `{}`", last, text));
    chord.key = std::move(*key);
    return chord;
}

// The modifiers come in a fixed order whatever order was parsed: "shift+ctrl+k" is written back as
// "Ctrl+Shift+K".
std::string accelerator_text(const casement::Accelerator& accelerator) {
    std::string text;
    if (accelerator.ctrl) text += "Ctrl+";
    if (accelerator.alt) text += "Alt+";
    if (accelerator.shift) text += "Shift+";
    if (accelerator.super) text += "Super+";
    return text + accelerator.key;
}

}  // namespace quorvanta::services
