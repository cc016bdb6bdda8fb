// casement's OS interface on Linux: the XDG data folder and 0700 folders.
#include <casement/os.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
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

TEST(PrivateDirectory, CreatedOwnerOnlyWithParents) {
    std::string pattern = (std::filesystem::temp_directory_path() / "window-rules-XXXXXX").string();
    std::filesystem::path root = ::mkdtemp(pattern.data());
    auto folder = root / "a" / "com.kemra.quorvanta";
    ASSERT_TRUE(casement::os::create_private_directory(folder));
    ASSERT_TRUE(casement::os::create_private_directory(folder));  // again: fine
    for (const auto& made : {root / "a", folder}) {
        struct stat info{};
        ASSERT_EQ(::stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    std::filesystem::remove_all(root);
    EXPECT_FALSE(casement::os::create_private_directory("/proc/no-such-place/x"));
}

}  // namespace
