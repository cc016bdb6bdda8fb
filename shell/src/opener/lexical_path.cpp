/*
 * Cuts the last component off a path's text: "/a/b" gives "/a", and "/a" gives "/".
 */
#include "opener/lexical_path.hpp"

#include <filesystem>

namespace quorvanta::opener {

std::string parent_folder(std::string_view absolute_path) {
    std::filesystem::path p{std::string(absolute_path)};
    // The root's parent_path is the root itself, so without this test it would come back as "/".
    if (!p.has_relative_path()) return {};
    return p.parent_path().string();
}

}  // namespace quorvanta::opener
