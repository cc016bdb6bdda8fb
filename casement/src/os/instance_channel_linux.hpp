#pragma once
// Where the Linux channel is found, for whatever stands in for either side.
#include <filesystem>
#include <string>

namespace casement::os {

// The abstract socket name (without its leading NUL) of the channel for
// `folder` and the effective user: the same for every spelling of the folder's
// path, and short whatever that path's length.
std::string instance_channel_name(const std::filesystem::path& folder);

}  // namespace casement::os
