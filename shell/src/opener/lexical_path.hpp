#pragma once
// Lexical path arithmetic on POSIX path texts; touches no file system.
#include <string>
#include <string_view>

namespace quorvanta::opener {

// "/a/./b/../c/" -> "/a/c"; relative paths are taken against `cwd`. Lexical
// only, so that the text that was checked is exactly the one that gets opened.
std::string normalise_path(std::string_view path, std::string_view cwd);

// The folder holding an absolute, normalised path; empty for the root.
std::string parent_folder(std::string_view absolute_path);

}  // namespace quorvanta::opener
