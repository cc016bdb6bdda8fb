#include "os/key_symbols.hpp"

#include <array>
#include <utility>

namespace casement::os {

namespace {

struct Named {
    std::string_view key;  // as the accelerator parser writes it
    std::uint32_t keysym;
    std::string_view name;
};

// X11's keysymdef.h values and names.
constexpr std::array<Named, 20> named_keys{{
    {"Enter", 0xff0d, "Return"},
    {"Escape", 0xff1b, "Escape"},
    {"Tab", 0xff09, "Tab"},
    {"Space", 0x20, "space"},
    {"Backspace", 0xff08, "BackSpace"},
    {"Delete", 0xffff, "Delete"},
    {"Insert", 0xff63, "Insert"},
    {"Home", 0xff50, "Home"},
    {"End", 0xff57, "End"},
    {"PageUp", 0xff55, "Page_Up"},
    {"PageDown", 0xff56, "Page_Down"},
    {"Up", 0xff52, "Up"},
    {"Down", 0xff54, "Down"},
    {"Left", 0xff51, "Left"},
    {"Right", 0xff53, "Right"},
    {"Plus", 0x2b, "plus"},
    {"Minus", 0x2d, "minus"},
    {"Comma", 0x2c, "comma"},
    {"Period", 0x2e, "period"},
    {"Slash", 0x2f, "slash"},
}};

constexpr std::uint32_t keysym_f1 = 0xffbe;  // F1 to F35 follow in order

}  // namespace

std::optional<KeySymbol> key_symbol(std::string_view key) {
    if (key.size() == 1) {
        const char c = key.front();
        if (c >= 'A' && c <= 'Z') return KeySymbol{static_cast<std::uint32_t>(c - 'A' + 'a'), std::string(key)};
        if (c >= '0' && c <= '9') return KeySymbol{static_cast<std::uint32_t>(c), std::string(key)};
        return std::nullopt;
    }
    if (key.size() <= 3 && key.front() == 'F') {
        int number = 0;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (key[1] == '0' || number < 1 || number > 24) return std::nullopt;
        return KeySymbol{keysym_f1 + static_cast<std::uint32_t>(number - 1), std::string(key)};
    }
    for (const auto& named : named_keys)
        if (named.key == key) return KeySymbol{named.keysym, std::string(named.name)};
    return std::nullopt;
}

std::vector<std::string> shortcut_keys(const Accelerator& accelerator) {
    auto symbol = key_symbol(accelerator.key);
    if (!symbol) return {};
    std::vector<std::string> keys;
    if (accelerator.ctrl) keys.emplace_back("Control");
    if (accelerator.alt) keys.emplace_back("Alt");
    if (accelerator.shift) keys.emplace_back("Shift");
    if (accelerator.super) keys.emplace_back("Super");
    keys.push_back(std::move(symbol->name));
    return keys;
}

}  // namespace casement::os
