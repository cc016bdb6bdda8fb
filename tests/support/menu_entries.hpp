/*
 * Builds casement::MenuEntry values in single expressions, with check and submenu starting from
 * item and then changing the kind.
 */
#pragma once
// Menu entries as tests write their trees: one line per entry.
#include <casement/menu.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quorvanta::testing {

inline casement::MenuEntry item(std::uint64_t tag, std::string text, bool enabled = true) {
    casement::MenuEntry entry;
    entry.tag = tag;
    entry.text = std::move(text);
    entry.enabled = enabled;
    return entry;
}

// Has no enabled parameter: item's default makes the entry enabled.
inline casement::MenuEntry check(std::uint64_t tag, std::string text, bool checked) {
    auto entry = item(tag, std::move(text));
    entry.kind = casement::MenuEntryKind::check;
    entry.checked = checked;
    return entry;
}

inline casement::MenuEntry separator(std::uint64_t tag) {
    casement::MenuEntry entry;
    entry.tag = tag;
    entry.kind = casement::MenuEntryKind::separator;
    return entry;
}

// Children are taken by value, so calls nest: submenu(1, "File", {item(2, "Open")}) gives entry 1
// holding entry 2.
inline casement::MenuEntry submenu(std::uint64_t tag, std::string text, std::vector<casement::MenuEntry> children,
                                   bool enabled = true) {
    auto entry = item(tag, std::move(text), enabled);
    entry.kind = casement::MenuEntryKind::submenu;
    entry.children = std::move(children);
    return entry;
}

}  // namespace quorvanta::testing
