#include "os/icon_file_linux.hpp"

#include "os/png_encode.hpp"
#include "tray_pixels.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace casement::os {

std::string icon_file_name(const Pixels& image) {
    // FNV-1a over the size and the pixels.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
    for (std::uint32_t side : {image.width, image.height})
        for (int shift = 0; shift < 32; shift += 8) mix(static_cast<std::uint8_t>(side >> shift));
    for (std::uint8_t byte : image.rgba) mix(byte);
    return fmt::format("tray-icon-{:016x}", hash);
}

Result<std::string> write_icon_file(const std::string& folder, const Pixels& image) {
    const std::string name = icon_file_name(image);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return fail("the icon folder is not a folder: " + folder);
    const std::string path = folder + "/" + name + ".png";
    if (::lstat(path.c_str(), &info) == 0) return name;  // the same pixels, written before
    // Panels scale what they get; the file holds at most the largest size sent over the bus.
    const auto sizes = tray::panel_sizes(image);
    if (sizes.empty()) return fail("the icon has no pixels");
    const auto png = encode_png(sizes.front());
    if (png.empty()) return fail("the icon cannot be written as a PNG file");
    const std::string part = fmt::format("{}/.{}.{}.part", folder, name, ::getpid());
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail(fmt::format("cannot write {}: {}", part, std::strerror(errno)));
    std::size_t written = 0;
    while (written < png.size()) {
        const auto n = ::write(fd, png.data() + written, png.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const bool whole = written == png.size() && ::close(fd) == 0;
    if (!whole || ::rename(part.c_str(), path.c_str()) != 0) {
        if (written != png.size()) ::close(fd);
        ::unlink(part.c_str());
        return fail("cannot write " + path);
    }
    return name;
}

}  // namespace casement::os
