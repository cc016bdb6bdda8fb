/*
 * Fills the whole span from the kernel's random source, or calls fatal when that source fails.
 */
#include <casement/fatal.hpp>
#include <casement/os.hpp>

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace casement::os {

void secure_random(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked for, so each round continues where the last one
    // stopped.
    while (filled < out.size()) {
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            fatal(std::string("the secure random source failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
}

}  // namespace casement::os
