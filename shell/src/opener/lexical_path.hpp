#pragma once
// Lexical path arithmetic on POSIX path texts; touches no file system. Making
// a path absolute and normal is casement's (casement/lexical_path.hpp), shared
// with the code that opens and reveals paths.
#include <string>
#include <string_view>

namespace quorvanta::opener {

// The folder holding an absolute, normalised path; empty for the root.
std::string parent_folder(std::string_view absolute_path);

}  // namespace quorvanta::opener
