#pragma once
// Accelerators taken on a window before its client sees them: passive key
// grabs (XGrabKey) on the engine's window, active only while the focus is in
// it, so the engine and its page never get those presses. Which keycodes and
// modifier bits a chord is comes from the keyboard's map; the rules are pure.
#include "x11/connection.hpp"

#include <casement/menu.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace casement::x11 {

// The keyboard as the X server maps it: the keysyms of each keycode, and the
// modifier bits that hold Alt, Super and Num Lock (0 when none does).
struct KeyboardMap {
    std::uint8_t min_keycode = 8;
    std::uint8_t keysyms_per_keycode = 0;
    std::vector<std::uint32_t> keysyms;  // keysyms_per_keycode for each keycode from min_keycode on
    std::uint16_t alt = 0, super = 0, num_lock = 0;
};

struct Grab {
    std::uint8_t keycode = 0;
    std::uint16_t modifiers = 0;  // X's state bits
    std::size_t accelerator = 0;  // its index among those asked for
    friend bool operator==(const Grab&, const Grab&) = default;
};

// The grabs that take the chords: each keycode whose first level types the
// key, and with Shift each whose shifted level does (Plus on a US keyboard),
// once for every combination of Caps Lock and Num Lock, which must not stop a
// chord. A chord the keyboard cannot type gets none; of two chords that are
// the same keys, the first.
std::vector<Grab> grabs_for(std::span<const Accelerator> accelerators, const KeyboardMap& keyboard);

// The accelerator a press of that keycode with that state is, if any.
std::optional<std::size_t> pressed(std::span<const Grab> grabs, std::uint8_t keycode, std::uint16_t state,
                                   const KeyboardMap& keyboard);

// What changes from one set of grabs to the next on the server: the keys to
// grab anew and those to let go (a chord that moved to another entry is neither).
struct GrabChanges {
    std::vector<Grab> taken, freed;
};
GrabChanges grab_changes(std::span<const Grab> before, std::span<const Grab> after);

// Reads the map from the server (two round trips).
KeyboardMap read_keyboard_map(Connection& connection);
void grab(Connection& connection, xcb_window_t window, std::span<const Grab> grabs);
void ungrab(Connection& connection, xcb_window_t window, std::span<const Grab> grabs);

}  // namespace casement::x11
