#pragma once
// The session bus the engine is given: the user's, through a relay that hides
// the global menu bar's registrar (com.canonical.AppMenu.Registrar). Chromium
// registers its whole browser menu (new tabs, windows, incognito, extensions,
// developer tools, profiles) for every window whenever it sees that name, and
// offers no switch, feature or variable against it. The program's own bus
// connections are not relayed, so its own menus still reach the registrar.
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace casement::chromium {

// The variables to set in the engine's environment: none without a session
// bus the relay can reach, and then the engine sees the bus as it is.
// on_notification_click runs on the relay's thread when the user clicks one
// of the engine's notifications, which the engine itself only tells the page.
std::vector<std::pair<std::string, std::string>> engine_session_bus_environment(
    std::function<void()> on_notification_click);

}  // namespace casement::chromium
