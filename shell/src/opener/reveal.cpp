/*
 * Reveals items in two passes: reveal_items first resolves all paths and has group_by_folder sort
 * them into folders, then makes one show request per folder. An empty list succeeds without
 * showing anything.
 */
#include "opener/reveal.hpp"

#include "opener/lexical_path.hpp"

#include <casement/os_open.hpp>

#include <algorithm>

namespace quorvanta::opener {

std::expected<std::vector<FolderGroup>, std::string> group_by_folder(const std::vector<std::string>& absolute_items) {
    std::vector<FolderGroup> groups;
    for (const auto& item : absolute_items) {
        std::string folder = parent_folder(item);
        if (folder.empty()) return std::unexpected("Path doesn't have a parent: " + item);
        // The items /a/x, /b/y and /a/z give the group /a with x and z, then /b with y. A repeated
        // item stays in its group twice.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const FolderGroup& g) { return g.folder == folder; });
        if (it == groups.end()) {
            groups.push_back(FolderGroup{std::move(folder), {item}});
        } else {
            it->items.push_back(item);
        }
    }
    return groups;
}

Outcome reveal_items(const std::vector<std::string>& paths) {
    namespace os = casement::os;
    std::vector<std::string> absolute;
    absolute.reserve(paths.size());
    for (const auto& path : paths) {
        auto resolved = os::absolute_item_path(path);
        if (!resolved) return std::unexpected(resolved.error().message);
        absolute.push_back(std::move(*resolved));
    }
    auto groups = group_by_folder(absolute);
    if (!groups) return std::unexpected(groups.error());
    // The first failure ends the loop with its error, and nothing undoes the folders already
    // shown.
    for (const auto& group : *groups) {
        auto shown = os::show_items(group.folder, group.items);
        if (!shown) return std::unexpected(shown.error().message);
        if (*shown == os::ShowItemsResult::no_file_manager) {
            // The default handler gets the folder alone, so this route does not select the items.
            if (auto opened = os::open_with_default(group.folder); !opened)
                return std::unexpected(opened.error().message);
        }
    }
    return {};
}

}  // namespace quorvanta::opener
