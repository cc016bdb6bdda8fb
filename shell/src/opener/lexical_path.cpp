#include "opener/lexical_path.hpp"

#include <filesystem>

namespace quorvanta::opener {

std::string normalise_path(std::string_view path, std::string_view cwd) {
    std::filesystem::path p{std::string(path)};
    if (p.is_relative()) p = std::filesystem::path{std::string(cwd)} / p;
    p = p.lexically_normal();
    // A trailing separator names the same item; drop it so "/a/b/" and "/a/b" agree.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p.string();
}

std::string parent_folder(std::string_view absolute_path) {
    std::filesystem::path p{std::string(absolute_path)};
    if (!p.has_relative_path()) return {};
    return p.parent_path().string();
}

}  // namespace quorvanta::opener
