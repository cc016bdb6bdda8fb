/*
 * Builds the text of a key chord by putting the held modifiers before the key's display name. The
 * key is looked up first, in shown_key, which passes capital letters, digits and function keys
 * through and translates the others by table. A key it does not know yields no text at all,
 * whatever the modifiers.
 */
#include "accelerator_text.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace casement {

namespace {

bool is_function_key(std::string_view key) {
    // At most two digits follow the F, so number stays below 100.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return false;
    int number = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    // F1 to F24 without a leading zero: F0, F05 and F25 are refused.
    return key[1] != '0' && number >= 1 && number <= 24;
}

// The parser's names and how Windows' own menus write them.
std::optional<std::string_view> shown_key(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> named{{
        {"Enter", "Enter"},
        {"Escape", "Esc"},
        {"Tab", "Tab"},
        {"Space", "Space"},
        {"Backspace", "Backspace"},
        {"Delete", "Del"},
        {"Insert", "Ins"},
        {"Home", "Home"},
        {"End", "End"},
        {"PageUp", "PgUp"},
        {"PageDown", "PgDn"},
        {"Up", "Up"},
        {"Down", "Down"},
        {"Left", "Left"},
        {"Right", "Right"},
        {"Plus", "Plus"},
        {"Minus", "Minus"},
        {"Comma", ","},
        {"Period", "."},
        {"Slash", "/"},
    }};
    // For these keys the result views the caller's own text, so it must not outlive the key passed
    // in.
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9'))) return key;
    if (is_function_key(key)) return key;
    for (const auto& [name, shown] : named)
        if (name == key) return shown;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> accelerator_text(const Accelerator& chord) {
    const auto key = shown_key(chord.key);
    if (!key) return std::nullopt;
    std::string text;
    if (chord.super) text += "Win+";
    if (chord.ctrl) text += "Ctrl+";
    if (chord.alt) text += "Alt+";
    if (chord.shift) text += "Shift+";
    text += *key;
    return text;
}

}  // namespace casement
