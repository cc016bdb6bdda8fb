#pragma once
// Tray icons as files, for panels that show an item only by its icon name
// (the Ayatana and Unity indicator hosts read IconName and IconThemePath and
// never the pixmap): one PNG per distinct image, named by its content, so a
// name never changes its picture and an image written once is not written again.
#include <casement/error.hpp>
#include <casement/pixels.hpp>

#include <string>

namespace casement::os {

// "tray-icon-<16 hex digits>": the image's own name, from its size and pixels.
std::string icon_file_name(const Pixels& image);

// Writes <folder>/<icon_file_name>.png unless it is there; the name. The
// folder must be a real folder (no symbolic link); the file is made whole
// under another name and renamed, so a panel never reads half of it.
Result<std::string> write_icon_file(const std::string& folder, const Pixels& image);

}  // namespace casement::os
