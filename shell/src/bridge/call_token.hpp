#pragma once
// The per-launch call token every page call must present. It never prints
// itself: there is no stream operator and no formatter, so it cannot end up
// in a log line by accident.
#include <casement/test_key.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvanta::bridge {

// Z85 (ZeroMQ Base-85); the input length must be a multiple of 4.
std::string z85_encode(std::span<const std::uint8_t> bytes);

class CallToken {
public:
    // 16 bytes from the OS's secure random source, Z85-encoded to 20 characters.
    static CallToken generate();
    // For tests that need a known token.
    static CallToken from_text(casement::TestKey, std::string text) { return CallToken(std::move(text)); }

    // Constant-time comparison against a presented value.
    bool matches(std::string_view presented) const;

    // The text, for rendering into the invocation script only.
    const std::string& text_for_invocation_script() const { return text_; }

private:
    explicit CallToken(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

}  // namespace quorvanta::bridge
