// The desktop's folders on Windows: the known folders, the temporary folder
// and the current folder, in UTF-8 whatever the ANSI code page holds.
#include <casement/lexical_path.hpp>
#include <casement/os.hpp>
#include <casement/win32/wide_text.hpp>

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using casement::os::UserFolder;
using casement::win32::path_from_utf8;

// A name outside the ANSI code page, so a narrow call anywhere would fail.
constexpr const char* wide_name = "user-folders-Zo\xC3\xAB-\xE6\x97\xA5\xE6\x9C\xAC";

// Gives each test its own folder with a name outside the ANSI code page. The tests compare whole
// strings with folder_, so its spelling matters as much as the folder it names.
class UserFolders : public testing::Test {
protected:
    void SetUp() override {
        // The temporary folder's path may end in a separator. It is normalised before the join so
        // that folder_ has exactly one backslash before the name.
        folder_ = std::string(casement::lexical::normalize(casement::win32::path_to_utf8(fs::temp_directory_path()),
                                                           casement::PathStyle::windows)) +
                  "\\" + wide_name;
        // Going through path_from_utf8 matters: a path built straight from the narrow string would
        // be read in the ANSI code page and name another folder.
        fs::create_directories(path_from_utf8(folder_));
    }
    void TearDown() override {
        // With an error code, remove_all reports a folder that can't be deleted without throwing
        // out of TearDown.
        std::error_code ignored;
        fs::remove_all(path_from_utf8(folder_), ignored);
    }
    std::string folder_;
};

TEST_F(UserFolders, TempAndCurrentFoldersComeInUtf8WithoutATrailingSeparator) {
    wchar_t saved[MAX_PATH + 1] = {};
    // A length of zero means that TMP was not set or was empty; the restore below then removes the
    // variable.
    const DWORD saved_length = ::GetEnvironmentVariableW(L"TMP", saved, MAX_PATH + 1);
    // Windows looks at TMP first when it names the temporary folder. The trailing backslash is put
    // there on purpose: the result must equal folder_, which has none.
    ASSERT_TRUE(casement::os::set_environment_variable("TMP", folder_ + "\\"));
    auto temp = casement::os::user_folder(UserFolder::temp);
    // TMP is put back before anything is asserted, because a failed ASSERT leaves the test at once
    // and later tests would inherit the changed value.
    if (saved_length > 0) ::SetEnvironmentVariableW(L"TMP", saved);
    else ::SetEnvironmentVariableW(L"TMP", nullptr);
    ASSERT_TRUE(temp) << temp.error().message;
    EXPECT_EQ(*temp, folder_);

    const fs::path before = fs::current_path();
    ASSERT_TRUE(::SetCurrentDirectoryW(path_from_utf8(folder_).c_str()));
    auto current = casement::os::current_folder();
    // Restored before the assertions for the same reason, and before TearDown, since Windows does
    // not delete a folder that is a process's current one.
    fs::current_path(before);
    ASSERT_TRUE(current) << current.error().message;
    EXPECT_EQ(*current, folder_);
}

TEST(KnownFolders, TheUsersFoldersAreAbsoluteAndInTheProfile) {
    auto home = casement::os::user_folder(UserFolder::home);
    ASSERT_TRUE(home) << home.error().message;
    // The prefix checks below mean something only if the home folder is itself a full path.
    ASSERT_TRUE(casement::lexical::is_absolute(*home, casement::PathStyle::windows)) << *home;
    for (auto which : {UserFolder::desktop, UserFolder::document, UserFolder::download, UserFolder::picture,
                       UserFolder::audio, UserFolder::video, UserFolder::templates, UserFolder::config,
                       UserFolder::data, UserFolder::local_data, UserFolder::cache}) {
        auto folder = casement::os::user_folder(which);
        ASSERT_TRUE(folder) << folder.error().message;
        // The added backslash makes the prefix end at a folder boundary: C:\Users\ana must not
        // match C:\Users\anabel.
        EXPECT_TRUE(folder->starts_with(*home + "\\")) << *folder << " is not in " << *home;
    }
    // Shared by the machine's users, so outside any one profile.
    auto shared = casement::os::user_folder(UserFolder::public_share);
    ASSERT_TRUE(shared) << shared.error().message;
    EXPECT_TRUE(casement::lexical::is_absolute(*shared, casement::PathStyle::windows)) << *shared;
    EXPECT_FALSE(shared->starts_with(*home + "\\")) << *shared;
}

TEST(KnownFolders, RuntimeFontAndExecutableFail) {
    const struct {
        UserFolder folder;
        const char* text;
    } missing[] = {
        {UserFolder::runtime, "the runtime folder is not known: Windows has none"},
        {UserFolder::font, "the font folder is not known: Windows installs a user's fonts through the system, not by "
                           "copying"},
        {UserFolder::executable, "the executable folder is not known: Windows has no per-user folder of programs"},
    };
    for (const auto& each : missing) {
        auto folder = casement::os::user_folder(each.folder);
        // The streamed value is evaluated only when the assertion fails, which is just when there
        // is a folder to print. Past this line the result surely holds an error.
        ASSERT_FALSE(folder) << *folder;
        EXPECT_EQ(folder.error().message, each.text);
    }
}

}  // namespace
