#pragma once
// What every backend puts into pages the same way: the frozen host channel,
// the badge report and the guard of main-frame-only scripts. Only how an engine hands a page
// its posting function differs.
#include <casement/webview.hpp>

#include <string>
#include <string_view>

namespace casement {

// The host-channel script. take_send is the engine's part: script that
// declares `send`, a function posting one string to the host, or returns
// when the engine offers none.
std::string host_channel_script(std::string_view take_send);

// In the top document: navigator.setAppBadge and clearAppBadge keep their
// own behaviour, and once they have resolved (the engine has checked the
// number) report the badge ("mark" or the count) to the program.
// take_report is the engine's part: script that declares `report`, a
// function handing one string to the program, or returns when there is none.
std::string badge_script(std::string_view take_report);

// Main-frame-only scripts run inside a block guarded by a top-window check;
// top-level let/const/class of such a script are therefore local to it.
std::string wrap_for_frames(const InitScript& script);

}  // namespace casement
