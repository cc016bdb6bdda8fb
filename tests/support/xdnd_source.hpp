#pragma once
// A drag of files through the X server as a file manager makes one (XDND,
// version 5), for tests that drop files onto a program's window.
#include <string>
#include <vector>

namespace quorvanta::testing {

// Drags `paths` (absolute file paths) as text/uri-list, as a file manager does, onto the window under
// the root point (x, y) of the display, moving over it, and drops there. Empty once the target
// finished the drop (XdndFinished with the drop accepted), else why not.
std::string drop_files(const std::string& display, const std::string& xauthority,
                       const std::vector<std::string>& paths, int x, int y);

// The same drag up to the last move over (x, y), then XdndLeave instead of
// the drop: a user dragging files across the window and away. Empty once
// every move was answered and the leave sent, else why not.
std::string drag_over_and_leave(const std::string& display, const std::string& xauthority,
                                const std::vector<std::string>& paths, int x, int y);

}  // namespace quorvanta::testing
