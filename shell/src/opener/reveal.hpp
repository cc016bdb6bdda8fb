#pragma once
// reveal_item_in_dir: items shown selected in their folders' file-manager
// windows, one request per folder.
#include <expected>
#include <string>
#include <vector>

namespace quorvanta::opener {

// A command's outcome: nothing, or the error text the page receives.
using Outcome = std::expected<void, std::string>;

struct FolderGroup {
    std::string folder;
    std::vector<std::string> items;  // absolute, in the order given
};

// Groups absolute item paths by parent folder, in order of first appearance.
// Fails with "Path doesn't have a parent: <path>" for a root.
std::expected<std::vector<FolderGroup>, std::string> group_by_folder(const std::vector<std::string>& absolute_items);

// Every path is made absolute and checked before anything is shown. A folder
// whose file manager is missing is opened with the default handler instead.
Outcome reveal_items(const std::vector<std::string>& paths);

}  // namespace quorvanta::opener
