/*
 * Replaces ill-formed Unicode with U+FFFD in two kinds of text: raw UTF-8 bytes, and text with
 * backslash escapes that may name half of a surrogate pair. Each function makes one pass from left
 * to right and copies well-formed parts unchanged, so valid input comes back identical. The escape
 * pass does not check the raw bytes around the escapes.
 */
#include <casement/utf8.hpp>

namespace casement {

std::string utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char c = at(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Lengths and the allowed range of the second byte, so that overlong
        // forms and surrogates are rejected and each maximal invalid subpart
        // becomes one U+FFFD.
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c == 0xE0) { need = 2; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) need = 2;
        else if (c == 0xED) { need = 2; hi = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) need = 2;
        else if (c == 0xF0) { need = 3; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) need = 3;
        else if (c == 0xF4) { need = 3; hi = 0x8F; }
        else {
            // Continuation bytes without a lead, C0, C1 and everything from F5 up cannot start a
            // character.
            out += replacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
            if (j >= n || at(j) < l || at(j) > h) {
                ok = false;
                break;
            }
        }
        if (ok) {
            out.append(bytes.substr(i, need + 1));
        } else {
            out += replacement;
        }
        // After a failure j stands on the byte that broke the sequence, which is then read as a
        // possible start: E2 82 41 gives one U+FFFD and then "A". Input that ends inside a
        // sequence gives one U+FFFD as well.
        i = j;
    }
    return out;
}

namespace {
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape at text[at], or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    // A position too near the end, or past it, also gives -1, so callers may look ahead without
    // checking.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        int digit = hex_digit(text[k]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}
}  // namespace

std::string lone_surrogate_escapes_replaced(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        if (in[i] != '\\') {
            out += in[i++];
            continue;
        }
        // Backslashes occur only inside strings, each starting one escape.
        const int unit = escaped_unit(in, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            out.append(in.substr(i, 2));
            i += 2;
            continue;
        }
        const int next = escaped_unit(in, i + 6);
        if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            out.append(in.substr(i, 12));
            i += 12;
            continue;
        }
        out += "\\ufffd";
        i += 6;
    }
    return out;
}

}  // namespace casement
