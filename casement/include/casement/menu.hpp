#pragma once
// A native menu as a value: what the desktop shows, handed to the backend
// whole each time it changes. The backend reports a choice by the entry's
// tag; what an entry does (a page's handler, a predefined action) is the
// caller's business.
#include <casement/pixels.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace casement {

// A key chord. "CmdOrCtrl" and "CommandOrControl" are Ctrl outside macOS.
struct Accelerator {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    // The key: an uppercase letter, a digit, "F1"…"F24", or one of the named
    // keys ("Enter", "Escape", "Tab", "Space", "Backspace", "Delete", "Insert",
    // "Home", "End", "PageUp", "PageDown", "Up", "Down", "Left", "Right", "Plus",
    // "Minus", "Comma", "Period", "Slash") as the parser writes them.
    std::string key;
    friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

enum class MenuEntryKind { item, check, separator, submenu };

struct MenuEntry {
    std::uint64_t tag = 0;  // reported when chosen; unique within one tree
    MenuEntryKind kind = MenuEntryKind::item;
    std::string text;       // plain text; no mnemonic markup
    bool enabled = true;
    bool checked = false;   // check entries
    std::optional<Accelerator> accelerator;
    // Shown beside the chord; chosen or not, the key then still reaches the
    // page (an editing chord the engine handles itself, such as Ctrl+C).
    bool accelerator_shown_only = false;
    SharedPixels icon;      // may be null
    std::vector<MenuEntry> children;  // submenus
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

struct MenuTree {
    std::vector<MenuEntry> entries;
    friend bool operator==(const MenuTree&, const MenuTree&) = default;
};

}  // namespace casement
