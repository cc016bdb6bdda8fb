/*
 * Tests a whole text against a shell glob by walking both from left to right. glob_match consumes
 * one pattern item and one byte at a time and leaves bracket classes to match_class. On a mismatch
 * it returns to the last star and lets that star take one more byte, so two positions and one
 * saved star are its whole state.
 */
#include "support/glob.hpp"

#include <cstddef>

namespace quorvanta::support {
namespace {

// Matches one bracket class at pattern[p] (which is '[') against c. Returns the
// index after the class, or npos when the class is unterminated (then '[' is literal).
std::size_t match_class(std::string_view pattern, std::size_t p, char c, bool& matched) {
    std::size_t i = p + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    // A ']' directly after "[" or "[!" is a member, not the end, so "[]a]" matches ']' or 'a'.
    bool first = true;
    while (i < pattern.size() && (pattern[i] != ']' || first)) {
        first = false;
        char lo = pattern[i];
        char hi = lo;
        // A '-' just before the closing ']' is an ordinary member: "[a-]" matches 'a' or '-',
        // while "[a-c]" is a range.
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            hi = pattern[i + 2];
            i += 3;
        } else {
            ++i;
        }
        if (static_cast<unsigned char>(lo) <= static_cast<unsigned char>(c) &&
            static_cast<unsigned char>(c) <= static_cast<unsigned char>(hi))
            found = true;
    }
    if (i >= pattern.size()) return std::string_view::npos;
    matched = found != negate;
    return i + 1;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point for the last '*': linear in
    // practice and without recursion, so hostile patterns cannot blow the stack.
    std::size_t p = 0, t = 0;
    std::size_t star_p = std::string_view::npos, star_t = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                star_p = p++;
                star_t = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                bool matched = false;
                std::size_t next = match_class(pattern, p, text[t], matched);
                if (next != std::string_view::npos) {
                    if (matched) {
                        p = next;
                        ++t;
                        continue;
                    }
                } else if (text[t] == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else if (pc == '\\' && p + 1 < pattern.size()) {
                // An escaped byte matches only itself. A backslash that ends the pattern has
                // nothing to escape and is compared literally below.
                if (pattern[p + 1] == text[t]) {
                    p += 2;
                    ++t;
                    continue;
                }
            } else if (pc == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        // For "*ab" on "aab", 'b' fails at index 1, so the star takes one byte and "ab" is tried
        // again from there.
        if (star_p == std::string_view::npos) return false;
        p = star_p + 1;
        t = ++star_t;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace quorvanta::support
