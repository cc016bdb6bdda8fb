#pragma once
// A key chord as a menu shows it beside its entry, the way Windows writes
// chords: "Ctrl+Shift+K", "Alt+F4", "Ctrl+PgDn".
#include <casement/menu.hpp>

#include <optional>
#include <string>

namespace casement {

// Modifiers in the order Win, Ctrl, Alt, Shift, then the key. None for a key
// that is not one the chord parser writes (menu.hpp), so that nothing is
// shown for a chord no backend can bind.
std::optional<std::string> accelerator_text(const Accelerator& chord);

}  // namespace casement
