#pragma once
// Lexical path arithmetic: touches no file system, follows no link.
#include <string>
#include <string_view>

namespace casement {

// "/a/./b/../c/" -> "/a/c": "." and ".." folded, repeated and trailing
// separators dropped, ".." above the root staying at the root; a relative path
// is taken against `cwd`. Lexical only, so that the text an opener's scope
// check sees is exactly the one that gets opened, and the file manager is
// asked for an item by the name it was given, not by a link's target on the
// way. The separators and roots are the platform's own (std::filesystem's).
std::string lexically_absolute(std::string_view path, std::string_view cwd);

}  // namespace casement
