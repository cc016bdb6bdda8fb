// casement's OS interface on Linux: the XDG data folder and owner-only folders.
#include <casement/os.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace {

// The OS lookup behind the base folder, with the environment set per case.
class BaseFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"})
            if (const char* v = std::getenv(name)) saved_[name] = v;
    }
    void TearDown() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            if (saved_.contains(name))
                ::setenv(name, saved_[name].c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    std::map<std::string, std::string> saved_;
};

TEST_F(BaseFolder, XdgDataHomeElseLocalShare) {
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/data/xdg", 1);
    EXPECT_EQ(casement::os::user_data_base_folder().value(), "/data/xdg");
    // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored.
    ::setenv("XDG_DATA_HOME", "relative/xdg", 1);
    EXPECT_EQ(casement::os::user_data_base_folder().value(), "/home/someone/.local/share");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(casement::os::user_data_base_folder().value(), "/home/someone/.local/share");
}

// A scratch folder of this test's, removed with whatever is in it.
class PrivateDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "window-rules-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    static unsigned mode_of(const std::filesystem::path& path) {
        struct stat info{};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : ~0u;
    }
    std::filesystem::path root_;
};

TEST_F(PrivateDirectory, CreatedOwnerOnlyWithParents) {
    auto folder = root_ / "a" / "com.kemra.quorvanta";
    ASSERT_TRUE(casement::os::create_private_directory(folder));
    ASSERT_TRUE(casement::os::create_private_directory(folder));  // again: fine
    for (const auto& made : {root_ / "a", folder}) EXPECT_EQ(mode_of(made), 0700u) << made;
    EXPECT_FALSE(casement::os::create_private_directory("/proc/no-such-place/x"));
}

// What is already at the folder's place before the program asks for it.
TEST_F(PrivateDirectory, ExistingPlaceIsUsedOnlyAsTheUsersOwnPrivateFolder) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* refusal;  // part of the error; null when the folder is used
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, nullptr},
        {"own folder open to all", [](const fs::path& p) { fs::create_directory(p), ::chmod(p.c_str(), 0755); }, nullptr},
        {"own folder with set-group-id", [](const fs::path& p) { fs::create_directory(p), ::chmod(p.c_str(), 02770); },
         nullptr},
        {"own folder owner-only", [](const fs::path& p) { fs::create_directory(p), ::chmod(p.c_str(), 0700); }, nullptr},
        {"link to an own folder",
         [](const fs::path& p) {
             fs::create_directory(p.string() + "-real"), ::chmod((p.string() + "-real").c_str(), 0755);
             fs::create_directory_symlink(p.string() + "-real", p);
         },
         "is a symbolic link"},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("/nowhere/at/all", p); }, "is a symbolic link"},
        {"file", [](const fs::path& p) { std::ofstream(p) << "x"; }, "is not a folder"},
    };
    for (const auto& c : cases) {
        const auto folder = root_ / c.name / "com.kemra.quorvanta";
        fs::create_directory(folder.parent_path());
        c.prepare(folder);
        const auto made = casement::os::create_private_directory(folder);
        if (!c.refusal) {
            EXPECT_TRUE(made) << c.name << ": " << made.error().message;
            EXPECT_EQ(mode_of(folder), 0700u) << c.name;
            continue;
        }
        ASSERT_FALSE(made) << c.name;
        EXPECT_NE(made.error().message.find(folder.string() + " " + c.refusal), std::string::npos)
            << c.name << ": " << made.error().message;
        // Refused, and left as it was: neither followed nor changed.
        if (fs::exists(folder.string() + "-real")) {
            EXPECT_EQ(mode_of(folder.string() + "-real"), 0755u) << c.name;
        }
    }
    // A trailing separator does not make the link count as its target.
    EXPECT_FALSE(casement::os::create_private_directory(root_ / "link to an own folder" / "com.kemra.quorvanta" / ""));
}

// Made beforehand by another user in a shared parent, open to everyone.
TEST_F(PrivateDirectory, FolderOfAnotherUserIsRefusedAndLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const auto folder = root_ / "com.kemra.quorvanta";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    const auto made = casement::os::create_private_directory(folder);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find(folder.string() + " is owned by another user (uid 65534)"), std::string::npos)
        << made.error().message;
    EXPECT_EQ(mode_of(folder), 0777u);
}

}  // namespace
