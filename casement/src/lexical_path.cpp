#include <casement/lexical_path.hpp>

#include <filesystem>

namespace casement {

std::string lexically_absolute(std::string_view path, std::string_view cwd) {
    std::filesystem::path p{std::string(path)};
    if (p.is_relative()) p = std::filesystem::path{std::string(cwd)} / p;
    p = p.lexically_normal();
    // A trailing separator names the same item; drop it so "/a/b/" and "/a/b" agree.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p.string();
}

}  // namespace casement
