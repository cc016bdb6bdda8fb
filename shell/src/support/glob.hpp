#pragma once
// Shell-glob matching of a whole text: `*` any run (also across "/"), `?` one
// character, `[...]` one character of a class (`[!...]` / `[^...]` negated,
// ranges a-z). Case-sensitive. Bytes, not code points.
#include <string_view>

namespace quorvanta::support {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace quorvanta::support
