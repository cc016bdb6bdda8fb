#pragma once
// Handing URLs, files and folders to the user's own programs: the default
// handlers and the file manager. One implementation per OS
// (os/open_<os>.cpp). Every function blocks: call them from a worker thread.
#include <casement/error.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace casement::os {

// Error messages are complete and readable; where the OS gave an error code
// they end in " (os error N)".

// Hands the target (a URL or a path) to the user's default handler.
Result<void> open_with_default(std::string_view target);
// Runs `program` with the target as its one argument.
Result<void> open_with_program(std::string_view program, std::string_view target);

// The absolute form of an item to reveal, which must exist. Fails with
// "cannot make an empty path absolute", the NUL text, "path doesn't exist" or
// an OS error.
Result<std::string> absolute_item_path(std::string_view path);

enum class ShowItemsResult { shown, no_file_manager };
// Asks the file manager to show `items` (absolute paths inside `folder`)
// selected. no_file_manager when none is running or activatable.
Result<ShowItemsResult> show_items(std::string_view folder, const std::vector<std::string>& items);

}  // namespace casement::os
