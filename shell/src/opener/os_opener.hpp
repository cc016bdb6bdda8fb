#pragma once
// What the opener needs from the operating system. One implementation per OS
// (os_opener_<os>.cpp). Every function blocks: call them from a worker thread.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::opener::os {

// Failure texts are complete and readable; where the OS gave an error code they
// end in " (os error N)".
using Outcome = std::expected<void, std::string>;

// Hands the target (a URL or a path) to the user's default handler.
Outcome open_with_default(std::string_view target);
// Runs `program` with the target as its one argument.
Outcome open_with_program(std::string_view program, std::string_view target);

// The absolute form of an item to reveal, which must exist. Fails with
// "cannot make an empty path absolute", the NUL text, "path doesn't exist" or
// an OS error.
std::expected<std::string, std::string> absolute_item_path(std::string_view path);

enum class ShowResult { shown, no_file_manager };
// Asks the file manager to show `items` (absolute paths inside `folder`)
// selected. no_file_manager when none is running or activatable.
std::expected<ShowResult, std::string> show_items(std::string_view folder, const std::vector<std::string>& items);

}  // namespace quorvanta::opener::os
