#include "win32/menu_accelerators.hpp"

#include <array>
#include <utility>

namespace casement::win32 {

namespace {

constexpr BYTE modifier_mask = FCONTROL | FALT | FSHIFT;

std::optional<WORD> keypad_twin(WORD key) {
    switch (key) {
        case VK_OEM_PLUS: return WORD{VK_ADD};
        case VK_OEM_MINUS: return WORD{VK_SUBTRACT};
        case VK_OEM_2: return WORD{VK_DIVIDE};
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<WORD> virtual_key_of(std::string_view key) {
    if (key.size() == 1 && ((key[0] >= 'A' && key[0] <= 'Z') || (key[0] >= '0' && key[0] <= '9')))
        return static_cast<WORD>(key[0]);
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && key[1] != '0') {
        int number = 0;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24) return static_cast<WORD>(VK_F1 + number - 1);
        return std::nullopt;
    }
    static constexpr std::array<std::pair<std::string_view, WORD>, 20> named{{
        {"Enter", VK_RETURN},
        {"Escape", VK_ESCAPE},
        {"Tab", VK_TAB},
        {"Space", VK_SPACE},
        {"Backspace", VK_BACK},
        {"Delete", VK_DELETE},
        {"Insert", VK_INSERT},
        {"Home", VK_HOME},
        {"End", VK_END},
        {"PageUp", VK_PRIOR},
        {"PageDown", VK_NEXT},
        {"Up", VK_UP},
        {"Down", VK_DOWN},
        {"Left", VK_LEFT},
        {"Right", VK_RIGHT},
        {"Plus", VK_OEM_PLUS},
        {"Minus", VK_OEM_MINUS},
        {"Comma", VK_OEM_COMMA},
        {"Period", VK_OEM_PERIOD},
        {"Slash", VK_OEM_2},
    }};
    for (const auto& [name, code] : named)
        if (name == key) return code;
    return std::nullopt;
}

BYTE modifier_flags(bool ctrl, bool alt, bool shift) {
    return static_cast<BYTE>((ctrl ? FCONTROL : 0) | (alt ? FALT : 0) | (shift ? FSHIFT : 0));
}

BYTE modifiers_held() {
    const auto down = [](int key) { return (::GetKeyState(key) & 0x8000) != 0; };
    return modifier_flags(down(VK_CONTROL), down(VK_MENU), down(VK_SHIFT));
}

std::vector<ACCEL> accels_of(const Accelerator& chord, WORD command) {
    if (chord.super) return {};
    const auto key = virtual_key_of(chord.key);
    if (!key) return {};
    const auto flags = static_cast<BYTE>(FVIRTKEY | modifier_flags(chord.ctrl, chord.alt, chord.shift));
    std::vector<ACCEL> entries{ACCEL{flags, *key, command}};
    if (auto twin = keypad_twin(*key)) entries.push_back(ACCEL{flags, *twin, command});
    return entries;
}

AcceleratorTable::AcceleratorTable(std::vector<ACCEL> entries) : entries_(std::move(entries)) {
    if (!entries_.empty())
        table_.reset(::CreateAcceleratorTableW(entries_.data(), static_cast<int>(entries_.size())));
}

std::optional<WORD> AcceleratorTable::command_for(WORD virtual_key, BYTE modifiers) const {
    for (const auto& entry : entries_)
        if (entry.key == virtual_key && (entry.fVirt & modifier_mask) == (modifiers & modifier_mask)) return entry.cmd;
    return std::nullopt;
}

}  // namespace casement::win32
