#pragma once
// Reading xdg-user-dirs' settings file ($XDG_CONFIG_HOME/user-dirs.dirs).
#include <optional>
#include <string>
#include <string_view>

namespace casement::os {

// The folder `text` sets for `key` ("DOWNLOAD" for XDG_DOWNLOAD_DIR), "$HOME"
// replaced by `home`. The file is a shell script, of which only the form
// xdg-user-dirs writes is read: XDG_<key>_DIR="$HOME/..." or ="/...", inside
// double quotes with the shell's backslash escapes. A line in any other form
// (a relative path, another variable, a command) sets nothing; the last line
// that sets the key wins.
std::optional<std::string> user_dir_setting(std::string_view text, std::string_view key, std::string_view home);

}  // namespace casement::os
