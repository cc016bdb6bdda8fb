/*
 * Finds the user's folders on Linux from the environment, the password database and the
 * xdg-user-dirs settings, and makes folders that only the user can enter. user_folder picks a
 * chain for each kind: an absolute variable comes first, then a default under the home folder,
 * with a settings file read in between for kinds such as desktop or music. Nothing is cached, so a
 * changed variable or file counts from the next call. The lookups neither create a folder nor
 * check that it exists; create_private_directory does that work separately.
 */
#include <casement/lexical_path.hpp>
#include <casement/os.hpp>
#include <casement/thread.hpp>

#include "os/user_dirs.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace casement::os {

// A variable that is set but empty gives an empty string, not nullopt, so callers wanting a path
// test for that themselves. The view is copied first because getenv needs a terminating NUL.
std::optional<std::string> environment_variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

bool is_absolute_path(const std::filesystem::path& path) { return path.is_absolute(); }

// The final 1 replaces an existing value. setenv may move the environment block, so no other
// thread may be reading the environment meanwhile.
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
    // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are
    // tested. pw_dir points into buffer and must be copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

// An XDG variable's folder; the XDG rules say a relative one is invalid and must be ignored.
std::optional<std::string> absolute_variable(std::string_view name) {
    if (auto value = environment_variable(name); value && !value->empty() && value->front() == '/') return value;
    return std::nullopt;
}

Result<std::string> home_text() {
    auto home = home_folder();
    if (!home) return fail("the user's home folder could not be determined");
    return lexical::normalize(home->string(), PathStyle::posix);
}

// $<variable> when absolute, else $HOME/<fallback>.
Result<std::string> xdg_base(std::string_view variable, std::string_view fallback) {
    // With HOME=/home/u, XDG_CACHE_HOME=/var/c gives /var/c, while XDG_CACHE_HOME=c is ignored and
    // gives /home/u/.cache.
    if (auto value = absolute_variable(variable)) return lexical::normalize(*value, PathStyle::posix);
    auto home = home_text();
    if (!home) return home;
    return lexical::normalize(*home + "/" + std::string(fallback), PathStyle::posix);
}

// Larger than any settings file xdg-user-dirs writes by far.
constexpr std::size_t user_dirs_bound = 64 * 1024;

// A folder of xdg-user-dirs (`key` as in XDG_<key>_DIR), from the settings
// file in the config folder. Unset, the desktop is $HOME/Desktop as GLib and
// xdg-user-dir have it; the others fail as they do in GLib, rather than
// being the home folder itself.
Result<std::string> user_dir(std::string_view key, std::string_view what) {
    auto home = home_text();
    if (!home) return home;
    auto config = xdg_base("XDG_CONFIG_HOME", ".config");
    if (!config) return config;
    const std::string file = *config + "/user-dirs.dirs";
    std::string text;
    // A file that cannot be opened leaves text empty, which then counts as no setting rather than
    // as an error.
    if (std::ifstream in(file, std::ios::binary); in) {
        // One byte beyond the bound is requested so that a file of exactly 65536 bytes passes and
        // a longer one shows itself. Reaching the end early sets failbit but not badbit, so a
        // short file is no error; gcount then trims the text.
        text.resize(user_dirs_bound + 1);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        if (in.bad()) return fail("cannot read " + file);
        text.resize(static_cast<std::size_t>(in.gcount()));
        if (text.size() > user_dirs_bound) return fail(file + " is larger than 64 KiB: not a settings file");
    }
    if (auto set = user_dir_setting(text, key, *home)) return lexical::normalize(*set, PathStyle::posix);
    if (key == "DESKTOP") return *home + "/Desktop";
    return fail(fmt::format("the {} folder is not set: no usable XDG_{}_DIR in {}", what, key, file));
}

}  // namespace

Result<std::filesystem::path> user_data_base_folder() {
    auto base = xdg_base("XDG_DATA_HOME", ".local/share");
    if (!base) return std::unexpected(base.error());
    return std::filesystem::path(*base);
}

Result<std::string> user_folder(UserFolder folder) {
    switch (folder) {
    case UserFolder::home:
        return home_text();
    case UserFolder::desktop:
        return user_dir("DESKTOP", "desktop");
    case UserFolder::document:
        return user_dir("DOCUMENTS", "document");
    case UserFolder::download:
        return user_dir("DOWNLOAD", "download");
    case UserFolder::picture:
        return user_dir("PICTURES", "picture");
    case UserFolder::audio:
        return user_dir("MUSIC", "audio");
    case UserFolder::video:
        return user_dir("VIDEOS", "video");
    case UserFolder::public_share:
        return user_dir("PUBLICSHARE", "public");
    case UserFolder::templates:
        return user_dir("TEMPLATES", "template");
    case UserFolder::config:
        return xdg_base("XDG_CONFIG_HOME", ".config");
    case UserFolder::data:
    case UserFolder::local_data:
        return xdg_base("XDG_DATA_HOME", ".local/share");
    case UserFolder::cache:
        return xdg_base("XDG_CACHE_HOME", ".cache");
    case UserFolder::runtime:
        // There is no fallback under the home folder here: without an absolute variable the call
        // fails.
        if (auto runtime = absolute_variable("XDG_RUNTIME_DIR")) return lexical::normalize(*runtime, PathStyle::posix);
        return fail("the runtime folder is not known: XDG_RUNTIME_DIR is not set to an absolute path");
    case UserFolder::font: {
        auto data = xdg_base("XDG_DATA_HOME", ".local/share");
        if (!data) return data;
        return *data + "/fonts";
    }
    case UserFolder::executable:
        return xdg_base("XDG_BIN_HOME", ".local/bin");
    case UserFolder::temp:
        if (auto temp = absolute_variable("TMPDIR")) return lexical::normalize(*temp, PathStyle::posix);
        return std::string("/tmp");
    }
    return fail("unknown folder");
}

Result<std::string> current_folder() {
    std::vector<char> buffer(4096);
    // Only ERANGE, a buffer too small, is worth another try. The size doubles from 4096 up to 1
    // MiB, and a failure at that size is final.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() >= (1u << 20))
            return fail("the current folder cannot be read: " + std::string(std::strerror(errno)));
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

Result<void> create_private_directory(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder.lexically_normal()) {
        partial /= part;
        // "/a/b/" splits into "/", "a", "b" and an empty last part; only "/a" and "/a/b" reach
        // mkdir.
        if (part.empty() || part == partial.root_path()) continue;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        // An existing parent keeps its owner and mode. EEXIST also covers a plain file, which
        // makes the next mkdir or the open below fail.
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
        // Saved because lstat may overwrite errno. Opening a link can also report ENOTDIR, so the
        // link test comes first to give the more exact message.
        const int error = errno;
        struct stat link{};
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return fail(name + " is a symbolic link, not a folder");
        if (error == ENOTDIR) return fail(name + " is not a folder");
        return fail("cannot open folder " + name + ": " + std::strerror(error));
    }
    // Closes the descriptor on every return from here on.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info{};
    if (::fstat(fd, &info) != 0) return fail("cannot read folder " + name + ": " + std::strerror(errno));
    if (info.st_uid != ::geteuid())
        return fail(name + " is owned by another user (uid " + std::to_string(info.st_uid) +
                    "), who could read and replace what is kept there; remove it or use another folder");
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset as well as 0755.
    // This also restores owner bits that the umask took from a folder just made.
    if ((info.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        return fail("cannot make folder " + name + " private: " + std::strerror(errno));
    return {};
}

}  // namespace casement::os
