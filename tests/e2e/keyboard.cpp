/*
 * Turns key names and screen positions into XTest events on one X connection. open hands out a
 * Keyboard once the display has opened and its XTest extension has answered, so press and click
 * use the display without checking it again. Copies of a Keyboard share the connection, which
 * closes with the last of them. Both calls end with XSync: the server has taken the events in when
 * they return, though its clients may not have handled them yet.
 */
#include "keyboard.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace quorvanta::testing {

struct Keyboard::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

std::optional<Keyboard> Keyboard::open(const std::string& display, const std::string& xauthority) {
    // Xlib reads the cookie's file from the environment only.
    ::setenv("XAUTHORITY", xauthority.c_str(), 1);
    auto connection = std::make_shared<Connection>();
    connection->display = XOpenDisplay(display.c_str());
    if (!connection->display) return std::nullopt;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection->display, &event_base, &error_base, &major, &minor)) return std::nullopt;
    return Keyboard(std::move(connection));
}

bool Keyboard::press(const std::vector<std::string>& keys) const {
    Display* display = connection_->display;
    std::vector<KeyCode> codes;
    for (const auto& name : keys) {
        const KeySym symbol = XStringToKeysym(name.c_str());
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        // An unknown name and a symbol without a key both come out as 0. The names are resolved
        // before the first event goes out, so a refusal leaves no key held down.
        if (code == 0) return false;
        codes.push_back(code);
    }
    for (auto code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) XTestFakeKeyEvent(display, *code, False, CurrentTime);
    XSync(display, False);
    return true;
}

bool Keyboard::click(int screen_x, int screen_y, unsigned button) const {
    Display* display = connection_->display;
    // Screen -1 stands for the one the pointer is already on.
    XTestFakeMotionEvent(display, -1, screen_x, screen_y, CurrentTime);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
    return true;
}

}  // namespace quorvanta::testing
