/*
 * Builds the four keyboard inputs that stand for an editing command; nothing is sent here, the
 * caller passes them on.
 */
#include "win32/edit_keys.hpp"

namespace casement::win32 {
namespace {

INPUT key(WORD virtual_key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

std::vector<INPUT> edit_chord(EditCommand command) {
    WORD letter = 'C';
    switch (command) {
        case EditCommand::copy: letter = 'C'; break;
        case EditCommand::cut: letter = 'X'; break;
        case EditCommand::paste: letter = 'V'; break;
        case EditCommand::select_all: letter = 'A'; break;
        case EditCommand::undo: letter = 'Z'; break;
        case EditCommand::redo: letter = 'Y'; break;  // Windows' redo chord
    }
    // Control goes down first and comes up last, so the letter is pressed and released while it is
    // held: paste gives Ctrl down, V down, V up, Ctrl up.
    return {key(VK_CONTROL, false), key(letter, false), key(letter, true), key(VK_CONTROL, true)};
}

}  // namespace casement::win32
