#pragma once
// Real key presses on an X display through the XTest extension: the server
// treats them as the keyboard's own, so they reach whichever window has the
// focus, through the window manager and the engine's own key handling.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvanta::testing {

class Keyboard {
public:
    // Connects to `display` with the cookie in `xauthority`; nothing when the
    // display or its XTest extension is missing.
    static std::optional<Keyboard> open(const std::string& display, const std::string& xauthority);

    // Presses the keys in order, holding each, then lets go of them in the
    // reverse order: {"Control_L", "Shift_L", "t"} is Ctrl+Shift+T. Keys are
    // X keysym names. False when one has no key on this keyboard.
    bool press(const std::vector<std::string>& keys) const;
    // Moves the pointer to the screen position and clicks the button there
    // (1 primary, 2 middle, 3 secondary), as the mouse itself would.
    bool click(int screen_x, int screen_y, unsigned button) const;

    struct Connection;

private:
    explicit Keyboard(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    std::shared_ptr<Connection> connection_;
};

}  // namespace quorvanta::testing
