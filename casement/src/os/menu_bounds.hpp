#pragma once
// How much of a page's menu tree the desktop is shown: no menu a person can
// use needs more, and a tree beyond them is cut there, in its own order.
#include <cstddef>

namespace casement::os {

inline constexpr std::size_t max_menu_entries = 10'000;
inline constexpr std::size_t max_menu_depth = 8;  // submenu levels, the top entries being the first

}  // namespace casement::os
