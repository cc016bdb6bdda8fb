#pragma once
// A menu item's key chord as pages write it: modifiers and one key joined
// by '+', e.g. "CmdOrCtrl+Shift+K". Case does not matter.
//   modifiers: Ctrl, Control; Alt, Option; Shift; Super, Cmd, Command, Meta;
//              CmdOrCtrl, CommandOrControl (Ctrl outside macOS)
//   key:       A-Z, 0-9, F1-F24, Enter (Return), Escape (Esc), Tab, Space,
//              Backspace, Delete (Del), Insert, Home, End, PageUp, PageDown,
//              Up, Down, Left, Right (also ArrowUp …), Plus, Minus (-),
//              Comma (,), Period (.), Slash (/)
#include <casement/menu.hpp>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quorvanta::services {

inline constexpr std::size_t max_accelerator_text = 100;

// The chord, or why the text is not one.
std::expected<casement::Accelerator, std::string> parse_accelerator(std::string_view text);

// The chord as the parser reads it back ("Ctrl+Shift+K").
std::string accelerator_text(const casement::Accelerator& accelerator);

}  // namespace quorvanta::services
