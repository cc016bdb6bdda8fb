#pragma once
// Small operating-system interface: what the application needs from the OS
// beyond windows and web views. One implementation per OS (os_*_<os>.cpp).
#include <casement/error.hpp>

#include <cstdint>
#include <filesystem>
#include <span>

namespace casement::os {

// Fills the buffer from the OS's cryptographically secure random source.
// Fatal if the source is unavailable: nothing may fall back to weak randomness.
void secure_random(std::span<std::uint8_t> out);

}  // namespace casement::os
