#pragma once
// The keys an accelerator names, as X11 keysyms: the value a keyboard map
// holds (and GDK's keyval, which is the same number) and the name the
// desktop's menu protocols write (DBusMenu's shortcut). Plain data.
#include <casement/menu.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace casement::os {

struct KeySymbol {
    std::uint32_t keysym = 0;  // letters: the lowercase one, which the keyboard map lists first
    std::string name;          // letters: the uppercase one ("K"), as menus show it
};

// Nothing for a key the accelerator parser never writes.
std::optional<KeySymbol> key_symbol(std::string_view key);

// The chord as DBusMenu's "shortcut" writes one: the modifiers ("Control",
// "Alt", "Shift", "Super", in that order), then the key's name. Empty for a
// key without a symbol.
std::vector<std::string> shortcut_keys(const Accelerator& accelerator);

}  // namespace casement::os
