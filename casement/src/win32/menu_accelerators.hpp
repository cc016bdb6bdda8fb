#pragma once
// A menu's key chords as Win32 accelerators: the table TranslateAcceleratorW
// reads in the message loop, and the same entries matched against a key that
// the engine reports from its own window.
#include "win32/user_handles.hpp"

#include <casement/menu.hpp>

#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

namespace casement::win32 {

// The virtual key of a chord's key as the parser writes it; none for others.
// "Slash" is the US layout's key (VK_OEM_2).
std::optional<WORD> virtual_key_of(std::string_view key);

// The table entries that choose `command` with the chord: one, and a second
// for the keypad's own plus, minus or slash. None for a chord with the Windows
// key, which the shell keeps for itself, or a key without a virtual key.
std::vector<ACCEL> accels_of(const Accelerator& chord, WORD command);

// FCONTROL, FALT and FSHIFT of the modifiers given.
BYTE modifier_flags(bool ctrl, bool alt, bool shift);
// The same of the modifiers held now, as the thread's keyboard state has them.
BYTE modifiers_held();

class AcceleratorTable {
public:
    AcceleratorTable() = default;
    // No table for no entries; none either when the system refuses one.
    explicit AcceleratorTable(std::vector<ACCEL> entries);

    // Null without entries.
    HACCEL handle() const { return table_.get(); }
    // The command of the first entry for the key with exactly these
    // modifiers (modifier_flags), as TranslateAcceleratorW picks it.
    std::optional<WORD> command_for(WORD virtual_key, BYTE modifiers) const;

private:
    std::vector<ACCEL> entries_;
    UniqueAcceleratorTable table_;
};

}  // namespace casement::win32
