/*
 * Makes the token from 16 random bytes as printable text and compares presented values with it.
 * The encoder turns each group of four bytes into five characters, so the token has 20.
 */
#include "bridge/call_token.hpp"

#include <casement/os.hpp>

#include <array>

namespace quorvanta::bridge {

namespace {
constexpr std::string_view z85_alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
}

std::string z85_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    // Only full groups are encoded; one to three bytes left at the end would be dropped.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        std::array<char, 5> chunk{};
        // Remainders come out lowest digit first, so the chunk is filled from the back. Bytes 0,
        // 0, 0, 86 give digits 0, 0, 0, 1, 1 and the text "00011".
        for (int k = 4; k >= 0; --k) {
            chunk[static_cast<std::size_t>(k)] = z85_alphabet[value % 85];
            value /= 85;
        }
        out.append(chunk.data(), chunk.size());
    }
    return out;
}

CallToken CallToken::generate() {
    std::array<std::uint8_t, 16> raw{};
    casement::os::secure_random(raw);
    return CallToken(z85_encode(raw));
}

bool CallToken::matches(std::string_view presented) const {
    // Every byte is looked at whatever the first difference, so the time taken
    // says nothing about how much of a guess was right.
    unsigned diff = presented.size() == text_.size() ? 0u : 1u;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        // A short value is padded with zeros to keep the read in range; the length difference has
        // already set diff.
        const char p = i < presented.size() ? presented[i] : '\0';
        diff |= static_cast<unsigned char>(p ^ text_[i]);
    }
    return diff == 0;
}

}  // namespace quorvanta::bridge
