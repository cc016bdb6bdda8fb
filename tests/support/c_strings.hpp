#pragma once
// The null-terminated pointer array that exec and posix_spawn take. The
// pointers stay valid while `strings` lives unchanged.
#include <string>
#include <vector>

namespace quorvanta::testing {

inline std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace quorvanta::testing
