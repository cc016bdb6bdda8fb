#pragma once
// Where the Linux channel is found, for whatever stands in for either side.
#include <filesystem>
#include <optional>
#include <string>

namespace casement::os {

// The abstract socket name (without its leading NUL) of the channel for
// `folder` and the effective user: the same for every spelling of the folder's
// path, and short whatever that path's length.
std::string instance_channel_name(const std::filesystem::path& folder);

// The socket file of the channel for `folder` in the user's runtime folder
// ($XDG_RUNTIME_DIR), where only the user can make one, so nobody else can
// take the channel's place; none when there is no such folder that is the
// user's alone, and the channel then goes by its abstract name.
std::optional<std::filesystem::path> instance_channel_file(const std::filesystem::path& folder);

}  // namespace casement::os
