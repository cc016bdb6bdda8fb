/*
 * Turns accelerators into passive X key grabs, and a key press back into the accelerator it stands
 * for. read_keyboard_map fetches the keycodes and modifier bits, grabs_for works out the grabs
 * from them, grab_changes compares two sets, and grab and ungrab carry the difference to the
 * server. pressed then looks a key event up in the current set and needs the same keyboard map
 * that set was built from. After a change of keyboard mapping, the map and the grabs have to be
 * worked out anew.
 */
#include "x11/key_grabs.hpp"

#include "os/key_symbols.hpp"

#include <algorithm>
#include <array>

namespace casement::x11 {

namespace {

constexpr std::uint16_t shift_mask = XCB_MOD_MASK_SHIFT;
constexpr std::uint16_t lock_mask = XCB_MOD_MASK_LOCK;
constexpr std::uint16_t control_mask = XCB_MOD_MASK_CONTROL;

// X11's keysymdef.h.
constexpr std::uint32_t alt_l = 0xffe9, alt_r = 0xffea, meta_l = 0xffe7, meta_r = 0xffe8;
constexpr std::uint32_t super_l = 0xffeb, super_r = 0xffec, num_lock = 0xff7f;

// The keysym at a level (0 plain, 1 shifted) of the first group of a keycode.
std::uint32_t keysym_at(const KeyboardMap& keyboard, std::size_t keycode_index, std::size_t level) {
    // Without this test, a level past the row would read the next keycode's keysyms. With 4
    // keysyms per keycode, index 10 at level 1 is entry 41. 0 is X's NoSymbol.
    if (level >= keyboard.keysyms_per_keycode) return 0;
    const std::size_t at = keycode_index * keyboard.keysyms_per_keycode + level;
    return at < keyboard.keysyms.size() ? keyboard.keysyms[at] : 0;
}

// The bits that tell one chord from another. Caps Lock, Num Lock and the mouse buttons, which a
// key event's state also carries, are left out.
std::uint16_t relevant(const KeyboardMap& keyboard) {
    return shift_mask | control_mask | keyboard.alt | keyboard.super;
}

}  // namespace

std::vector<Grab> grabs_for(std::span<const Accelerator> accelerators, const KeyboardMap& keyboard) {
    std::vector<Grab> grabs;
    const std::size_t keycodes = keyboard.keysyms_per_keycode ? keyboard.keysyms.size() / keyboard.keysyms_per_keycode : 0;
    std::vector<std::uint16_t> locks{0, lock_mask};
    // With Num Lock on Mod2 the combinations are 0, 2, 16 and 18. Without a Num Lock bit they
    // would repeat the first two, so they are not added.
    if (keyboard.num_lock) locks.insert(locks.end(), {keyboard.num_lock, std::uint16_t(lock_mask | keyboard.num_lock)});
    for (std::size_t index = 0; index < accelerators.size(); ++index) {
        const auto& chord = accelerators[index];
        auto symbol = os::key_symbol(chord.key);
        // A chord whose Alt or Super has no bit on this keyboard is dropped; otherwise Alt+F would
        // be grabbed as a plain F.
        if (!symbol || (chord.alt && !keyboard.alt) || (chord.super && !keyboard.super)) continue;
        std::uint16_t modifiers = (chord.ctrl ? control_mask : 0) | (chord.shift ? shift_mask : 0) |
                                  (chord.alt ? keyboard.alt : 0) | (chord.super ? keyboard.super : 0);
        // A letter's map may list its capital first.
        std::array<std::uint32_t, 2> wanted{symbol->keysym, symbol->keysym};
        if (symbol->keysym >= 'a' && symbol->keysym <= 'z') wanted[1] = symbol->keysym - 'a' + 'A';
        for (std::size_t k = 0; k < keycodes; ++k) {
            std::optional<std::uint16_t> with;
            // The plain level is tried first. On a US keyboard Plus is the shifted level of the
            // equals key, so Ctrl+Plus becomes Control and Shift, 4 | 1 = 5, on that keycode.
            if (std::ranges::find(wanted, keysym_at(keyboard, k, 0)) != wanted.end())
                with = modifiers;
            else if (keysym_at(keyboard, k, 1) == symbol->keysym)
                with = std::uint16_t(modifiers | shift_mask);
            if (!with) continue;
            const auto keycode = static_cast<std::uint8_t>(keyboard.min_keycode + k);
            // Comparing with the modifiers without locks is enough, because each earlier chord's
            // grabs include the one with lock 0. The earlier accelerator keeps the keys.
            const bool taken = std::ranges::any_of(grabs, [&](const Grab& g) {
                return g.keycode == keycode && g.modifiers == *with;
            });
            if (taken) continue;
            for (auto lock : locks) grabs.push_back({keycode, std::uint16_t(*with | lock), index});
        }
    }
    return grabs;
}

std::optional<std::size_t> pressed(std::span<const Grab> grabs, std::uint8_t keycode, std::uint16_t state,
                                   const KeyboardMap& keyboard) {
    // Both sides are reduced to the relevant bits: Control with Num Lock on Mod2 is 4 | 16 = 20
    // and becomes 4. The lock variants of a chord thus all match, and the first gives the
    // accelerator.
    const auto held = static_cast<std::uint16_t>(state & relevant(keyboard));
    for (const auto& g : grabs)
        if (g.keycode == keycode && (g.modifiers & relevant(keyboard)) == held) return g.accelerator;
    return std::nullopt;
}

GrabChanges grab_changes(std::span<const Grab> before, std::span<const Grab> after) {
    // The accelerator's index is left out, so a chord that only changed its index stays grabbed.
    // Presses must then be looked up in the new set, which has the new index.
    const auto same_keys = [](const Grab& a, const Grab& b) { return a.keycode == b.keycode && a.modifiers == b.modifiers; };
    const auto in = [&](std::span<const Grab> grabs, const Grab& g) {
        return std::ranges::any_of(grabs, [&](const Grab& each) { return same_keys(each, g); });
    };
    GrabChanges changes;
    for (const auto& g : after)
        if (!in(before, g)) changes.taken.push_back(g);
    for (const auto& g : before)
        if (!in(after, g)) changes.freed.push_back(g);
    return changes;
}

KeyboardMap read_keyboard_map(Connection& connection) {
    KeyboardMap keyboard;
    xcb_connection_t* c = connection.raw();
    const xcb_setup_t* setup = xcb_get_setup(c);
    keyboard.min_keycode = setup->min_keycode;
    // The usual range of 8 to 255 gives 248, which fits the request's one-byte count.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto mapping = reply(xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr));
    // A map without keysyms makes grabs_for return no grabs.
    if (!mapping) return keyboard;
    keyboard.keysyms_per_keycode = mapping->keysyms_per_keycode;
    const auto* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    keyboard.keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));

    auto modifiers = reply(xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    // The modifier bits stay 0, so chords with Alt or Super get no grabs while the others still
    // work.
    if (!modifiers) return keyboard;
    const auto* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const std::size_t per_modifier = modifiers->keycodes_per_modifier;
    // Mod1 to Mod5; Shift, Lock and Control are fixed.
    for (std::size_t modifier = 3; modifier < 8; ++modifier) {
        // Row 3 is Mod1, with bit 8; row 7 is Mod5, with bit 128.
        const auto bit = static_cast<std::uint16_t>(1u << modifier);
        for (std::size_t i = 0; i < per_modifier; ++i) {
            const auto keycode = keycodes[modifier * per_modifier + i];
            // Unused slots hold keycode 0. Skipping them also keeps the subtraction below from
            // wrapping.
            if (keycode < keyboard.min_keycode) continue;
            const std::size_t k = keycode - keyboard.min_keycode;
            for (std::size_t level = 0; level < 2; ++level) {
                const auto keysym = keysym_at(keyboard, k, level);
                // Meta counts as Alt, and the shifted level is searched because Meta often sits
                // there on the Alt key. The first modifier found keeps the role.
                if ((keysym == alt_l || keysym == alt_r || keysym == meta_l || keysym == meta_r) && !keyboard.alt)
                    keyboard.alt = bit;
                if ((keysym == super_l || keysym == super_r) && !keyboard.super) keyboard.super = bit;
                if (keysym == num_lock && !keyboard.num_lock) keyboard.num_lock = bit;
            }
        }
    }
    return keyboard;
}

// Both modes are asynchronous, so a grabbed press does not freeze the keyboard until it is
// released by a further request. The requests are queued and go out with the next flush.
void grab(Connection& connection, xcb_window_t window, std::span<const Grab> grabs) {
    // A chord another client has grabbed on this window fails alone; its error event is dropped.
    for (const auto& g : grabs)
        xcb_grab_key(connection.raw(), 0, window, g.modifiers, g.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
}

// The server matches keycode and modifiers exactly, so each lock variant has to be let go on its
// own.
void ungrab(Connection& connection, xcb_window_t window, std::span<const Grab> grabs) {
    for (const auto& g : grabs) xcb_ungrab_key(connection.raw(), g.keycode, window, g.modifiers);
}

}  // namespace casement::x11
