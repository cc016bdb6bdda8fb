// casement's OS interface on Windows: the wide calls behind it, checked from
// outside with the same Win32 calls a user's tools would use.
#include <casement/os.hpp>
#include <casement/process_info.hpp>
#include <casement/thread.hpp>
#include <casement/win32/wide_text.hpp>

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using casement::win32::path_from_utf8;
using casement::win32::path_to_utf8;

TEST(Environment, TheWin32EnvironmentHoldsTheUtf16Form) {
    ASSERT_TRUE(casement::os::set_environment_variable("CASEMENT_OS_TEST_WIDE", "Zo\xC3\xAB \xF0\x9F\x98\x80"));
    wchar_t value[32] = {};
    // The count is in UTF-16 units without the ending zero: Z, o, ë and the space take one each,
    // the emoji a surrogate pair, so 6.
    ASSERT_EQ(::GetEnvironmentVariableW(L"CASEMENT_OS_TEST_WIDE", value, 32), 6u);
    EXPECT_EQ(std::wstring(value), std::wstring(L"Zo\u00EB \U0001F600"));
}

TEST(UserDataBaseFolder, IsAnExistingAbsoluteFolder) {
    // The folder depends on the machine and user, so only its properties are checked.
    auto folder = casement::os::user_data_base_folder();
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_TRUE(folder->is_absolute()) << path_to_utf8(*folder);
    EXPECT_TRUE(fs::is_directory(*folder)) << path_to_utf8(*folder);
}

class PrivateDirectory : public ::testing::Test {
protected:
    void TearDown() override {
        // The error code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A name outside the ANSI code page, so a narrow call anywhere would fail.
    fs::path root_ = fs::temp_directory_path() / path_from_utf8("casement-os-Zo\xC3\xAB-\xE6\x97\xA5\xE6\x9C\xAC");
};

std::string sid_text(PSID sid) {
    // The system allocates this text, so it is converted to a string of our own before LocalFree.
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "?";
    std::string utf8 = casement::win32::to_utf8(text).value_or("?");
    ::LocalFree(text);
    return utf8;
}

// The access list of a folder grants nobody but the user. Windows keeps the
// list as given (the user alone); Wine, on a file system without extended
// attributes, keeps none and shows SYSTEM and the owner, so SYSTEM is let pass.
void expect_owner_only(const fs::path& folder) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &acl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    // acl points into this descriptor, so the descriptor must live until the loop below is done,
    // and acl is not freed by itself.
    std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
    // A folder with a null access list is open to everyone, so this must not pass as a list
    // without entries.
    ASSERT_NE(acl, nullptr);

    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // The first query has no buffer and only reports the size needed; the second fills the buffer.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    // The Sid pointer leads into the `user` buffer, which is why its text is taken while the
    // buffer exists. The token is no longer needed for that.
    const std::string user_sid = sid_text(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);

    bool user_allowed = false;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Only entries that allow access can grant it to someone else.
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        // The SID is stored inside the entry itself, beginning at SidStart, so the address of that
        // field is the SID.
        const std::string sid = sid_text(&allowed->SidStart);
        user_allowed |= sid == user_sid;
        // S-1-5-18 is the well-known SID of SYSTEM.
        EXPECT_TRUE(sid == user_sid || sid == "S-1-5-18") << sid << " may use " << path_to_utf8(folder);
    }
    // An empty list would pass the loop untouched but lock the user out, so the user's own entry
    // must have been seen.
    EXPECT_TRUE(user_allowed) << path_to_utf8(folder);
}

TEST_F(PrivateDirectory, CreatedOwnerOnlyWithParentsWhateverTheSeparator) {
    for (const char* inner : {"a\\b\\com.kemra.quorvanta", "c/d/com.kemra.quorvanta"}) {
        const fs::path folder = root_ / path_from_utf8(inner);
        ASSERT_TRUE(casement::os::create_private_directory(folder)) << inner;
        ASSERT_TRUE(casement::os::create_private_directory(folder)) << inner;  // again: fine
        EXPECT_TRUE(fs::is_directory(folder)) << inner;
        expect_owner_only(folder);
        // The parent was made by the same call, so it must be just as restricted.
        expect_owner_only(folder.parent_path());
    }
}

TEST_F(PrivateDirectory, DevicePathsKeepTheirRoot) {
    // \\?\ paths reach past MAX_PATH; their root is not a folder to make.
    const fs::path folder = L"\\\\?\\" + (root_ / "e" / "f").native();
    auto made = casement::os::create_private_directory(folder);
    ASSERT_TRUE(made) << made.error().message;
    // Looked up by the ordinary path, which shows that the prefixed path led to the same place.
    EXPECT_TRUE(fs::is_directory(root_ / "e" / "f"));
}

TEST_F(PrivateDirectory, AFileInTheWayIsAnError) {
    ASSERT_TRUE(casement::os::create_private_directory(root_));
    const fs::path file = root_ / "file";
    ::CloseHandle(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Two ways to be blocked: a file where a parent folder is needed, and a file where the folder
    // itself should be.
    auto made = casement::os::create_private_directory(file / "below");
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().message.find("os error"), std::string::npos) << made.error().message;
    EXPECT_FALSE(casement::os::create_private_directory(file));
}

TEST(SecureRandom, FillsBuffersOfAnySize) {
    for (std::size_t size : {std::size_t{1}, std::size_t{20}, std::size_t{1} << 20}) {
        std::vector<std::uint8_t> first(size), second(size);
        casement::os::secure_random(first);
        casement::os::secure_random(second);
        // Two random single bytes are equal once in 256 runs, so only the larger sizes, from 20
        // bytes up, are compared.
        if (size >= 20) {
            EXPECT_NE(first, second) << size;
        }
    }
}

// Deep enough to overflow the 2 MiB default stack of a MinGW program.
std::size_t use_stack(std::size_t depth) {
    // Each level takes 64 KiB of stack. Writing to both ends through volatile keeps the compiler
    // from dropping the array.
    volatile char frame[64 * 1024];
    frame[0] = 1;
    frame[sizeof frame - 1] = 1;
    // The addition after the recursive call keeps the frame in use until it returns. Each level
    // adds 1, so a depth of 96 returns 97.
    return depth == 0 ? frame[0] : frame[sizeof frame - 1] + use_stack(depth - 1);
}

TEST(NamedThread, RunsWithTheRequestedStackAndName) {
    // Both are written by the thread through references, so they are read only after join().
    std::size_t used = 0;
    std::wstring name;
    auto thread = casement::os::NamedThread::spawn("shell-context", 8 * 1024 * 1024, [&] {
        // 6 * 16 = 96 levels plus the last one, at 64 KiB each, need a little over 6 MiB: too much
        // for a 2 MiB stack, but within the 8 MiB requested.
        used = use_stack(6 * 16);  // about 6 MiB
        using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
        // Looked up at run time, so the program can start even where kernel32 does not export the
        // function.
        auto get_description = reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
        PWSTR description = nullptr;
        if (get_description && SUCCEEDED(get_description(::GetCurrentThread(), &description)) && description) {
            name = description;
            ::LocalFree(description);
        }
    });
    ASSERT_TRUE(thread) << thread.error().message;
    ASSERT_TRUE(thread->join());
    EXPECT_GT(used, 0u);
    EXPECT_EQ(name, L"shell-context");
    // A thread can be joined once; a second join reports failure.
    EXPECT_FALSE(thread->join());
}

TEST(OsErrors, SystemTextWithoutTrailingStopAndTheCode) {
    const std::string text = casement::os::describe_os_error(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    // Longer than the suffix alone, so some system text must come before the code.
    EXPECT_GT(text.size(), std::string(" (os error 2)").size());
    // Windows ends its messages with a full stop and a line break, which must be gone before the
    // code is added.
    EXPECT_EQ(text.find_first_of(".\r\n"), std::string::npos) << text;
}

TEST(ExecutableDir, IsTheFolderOfThisProgram) {
    auto dir = casement::os::executable_dir();
    ASSERT_TRUE(dir);
    EXPECT_TRUE(dir->is_absolute());
    // Relies on the test program's file name, so renaming the program means changing this line.
    EXPECT_TRUE(fs::exists(*dir / "os_tests.exe")) << path_to_utf8(*dir);
}

}  // namespace
