#include <casement/os.hpp>
#include <casement/thread.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace casement::os {

std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

bool is_absolute_path(const std::filesystem::path& path) { return path.is_absolute(); }

Result<void> set_environment_variable(std::string_view name, std::string_view value) {
    if (::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) != 0) return fail(describe_os_error(errno));
    return {};
}

namespace {

std::optional<std::filesystem::path> home_folder() {
    if (auto home = environment_variable("HOME"); home && !home->empty() && home->front() == '/') return *home;
    // Services and sudo may run without HOME; the password database still knows.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> user_data_base_folder() {
    // The XDG rules say a relative XDG_DATA_HOME is invalid and must be ignored.
    if (auto xdg = environment_variable("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/')
        return std::filesystem::path(*xdg);
    auto home = home_folder();
    if (!home) return fail("the user's home folder could not be determined");
    return *home / ".local" / "share";
}

Result<void> create_private_directory(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder.lexically_normal()) {
        partial /= part;
        if (part.empty() || part == partial.root_path()) continue;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return fail("cannot create folder " + partial.string() + ": " + std::strerror(errno));
    }
    // Someone else who can write the parent may have made the folder first.
    // It is looked at and fixed through one descriptor, so that it cannot be
    // swapped for another in between.
    // A trailing slash would make the open follow a symbolic link.
    auto target = folder.lexically_normal();
    if (!target.has_filename()) target = target.parent_path();
    const std::string name = target.string();
    const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link{};
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return fail(name + " is a symbolic link, not a folder");
        if (error == ENOTDIR) return fail(name + " is not a folder");
        return fail("cannot open folder " + name + ": " + std::strerror(error));
    }
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info{};
    if (::fstat(fd, &info) != 0) return fail("cannot read folder " + name + ": " + std::strerror(errno));
    if (info.st_uid != ::geteuid())
        return fail(name + " is owned by another user (uid " + std::to_string(info.st_uid) +
                    "), who could read and replace what is kept there; remove it or use another folder");
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        return fail("cannot make folder " + name + " private: " + std::strerror(errno));
    return {};
}

}  // namespace casement::os
