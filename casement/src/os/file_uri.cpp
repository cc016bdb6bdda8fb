/*
 * Builds the URI in one pass over the path's bytes, with room reserved for the worst case of three
 * characters per byte.
 */
#include "os/file_uri.hpp"

namespace casement::os {

std::string file_uri(std::string_view absolute_path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    out.reserve(out.size() + absolute_path.size() * 3);
    for (char ch : absolute_path) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside hex;
        // unsigned, it gives hex[12] and hex[3], "%C3".
        auto c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~' || c == '/';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace casement::os
