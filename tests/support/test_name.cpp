/*
 * Builds a test name in one pass, holding back the '_' for a gap until a kept character follows,
 * so none leads or trails.
 */
#include "support/test_name.hpp"

namespace quorvanta::testing {

std::string test_name(std::string_view text) {
    auto kept = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    std::string name;
    bool gap = false;
    for (char c : text) {
        if (!kept(c)) {
            gap = true;
            continue;
        }
        if (gap && !name.empty()) name += '_';
        gap = false;
        name += c;
    }
    return name;
}

}  // namespace quorvanta::testing
