// The desktop's folders on Linux: xdg-user-dirs' settings file as the
// desktop's tools read it, and the XDG base folders with their fallbacks.
#include "os/user_dirs.hpp"

#include <casement/os.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace {

using casement::os::UserFolder;

// One whole settings file and the folder it should give for the download key, nullopt where no
// line in it is usable. The name becomes part of the generated test's name, so it must be unique
// and hold only letters, digits and underscores.
struct SettingCase {
    const char* name;
    const char* text;
    std::optional<std::string> expected;  // XDG_DOWNLOAD_DIR's folder, with HOME /home/u
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingCase. Failures then show the settings text and not the bytes of the struct.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.text; }

class UserDirSetting : public testing::TestWithParam<SettingCase> {};

// The key goes in without its XDG_ prefix and _DIR suffix. The home folder is an argument, so the
// expected paths are the same on every machine.
TEST_P(UserDirSetting, Is) {
    EXPECT_EQ(casement::os::user_dir_setting(GetParam().text, "DOWNLOAD", "/home/u"), GetParam().expected);
}

// A value must be quoted and start with a slash or with $HOME as a whole name, which is why
// $HOMEDIR is refused. A backslash is dropped only before a quote, a backslash or a dollar sign,
// so \n stays two characters. The last usable line wins: after "/a", the relative "b" is passed
// over and the answer stays /a.
INSTANTIATE_TEST_SUITE_P(
    Forms, UserDirSetting,
    testing::Values(
        SettingCase{"InHome", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/u/Downloads"},
        SettingCase{"Absolute", "XDG_DOWNLOAD_DIR=\"/srv/downloads\"", "/srv/downloads"},
        SettingCase{"HomeItself", "XDG_DOWNLOAD_DIR=\"$HOME\"", "/home/u"},
        SettingCase{"ShellEscapesUndone", "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\" \\\\ \\$5 \\n\"",
                    "/home/u/My \"Files\" \\ $5 \\n"},
        SettingCase{"CommentsAndBlanks", "# written by xdg-user-dirs-update\n\n  XDG_DOWNLOAD_DIR = \"/a\"  # mine\n",
                    "/a"},
        SettingCase{"CarriageReturns", "XDG_DOWNLOAD_DIR=\"/a\"\r\n", "/a"},
        SettingCase{"LastLineWins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/u/b"},
        SettingCase{"ABadLaterLineChangesNothing", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"b\"\n", "/a"},
        SettingCase{"Relative", "XDG_DOWNLOAD_DIR=\"Downloads\"", std::nullopt},
        SettingCase{"Unquoted", "XDG_DOWNLOAD_DIR=$HOME/Downloads", std::nullopt},
        SettingCase{"UnterminatedQuote", "XDG_DOWNLOAD_DIR=\"/a", std::nullopt},
        SettingCase{"TextAfterTheQuotes", "XDG_DOWNLOAD_DIR=\"/a\"b", std::nullopt},
        SettingCase{"AnotherVariable", "XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"", std::nullopt},
        SettingCase{"AVariableInside", "XDG_DOWNLOAD_DIR=\"/a/$USER\"", std::nullopt},
        SettingCase{"ACommand", "XDG_DOWNLOAD_DIR=\"$(rm -rf ~)\"", std::nullopt},
        SettingCase{"ABacktickCommand", "XDG_DOWNLOAD_DIR=\"/`id`\"", std::nullopt},
        SettingCase{"AnotherKey", "XDG_DOCUMENTS_DIR=\"/d\"", std::nullopt},
        SettingCase{"ALongerKey", "XDG_DOWNLOAD_DIRS=\"/d\"", std::nullopt},
        SettingCase{"Empty", "", std::nullopt}),
    [](const testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

// The variables the folders come from, set per test and put back after.
class UserFolders : public testing::Test {
protected:
    // SetUp and TearDown both walk this list. A variable that decides a folder but is absent here
    // would let the machine's own value into the tests.
    static constexpr const char* variables[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                "XDG_RUNTIME_DIR", "XDG_BIN_HOME",   "TMPDIR"};
    void SetUp() override {
        for (const char* name : variables) {
            // The value is copied before unsetenv, which may invalidate the pointer from getenv. A
            // variable that was not set gets no entry, and TearDown relies on that.
            if (const char* value = std::getenv(name)) saved_[name] = value;
            ::unsetenv(name);
        }
        // TMPDIR is already unset here, so a value from the caller has no say in where the test's
        // home is made.
        std::string pattern = (std::filesystem::temp_directory_path() / "user-folders-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer;
        // afterwards pattern holds the path of the created folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override {
        for (const char* name : variables) {
            // Asking for the entry, not for a non-empty value, restores a variable that was set
            // but empty as empty instead of removing it.
            if (saved_.contains(name)) ::setenv(name, saved_[name].c_str(), 1);
            else ::unsetenv(name);
        }
        std::filesystem::remove_all(home_);
    }
    // Turns a folder or an error into one string, so a single comparison covers both and a failure
    // shows the message. The prefix keeps an error from passing for an absolute path.
    static std::string folder(UserFolder which) {
        auto found = casement::os::user_folder(which);
        return found ? *found : "error: " + found.error().message;
    }
    std::map<std::string, std::string> saved_;
    std::string home_;
};

TEST_F(UserFolders, BaseFoldersFallBackToTheHomeFolderWhenTheirVariableIsRelative) {
    // TMPDIR gets the relative value too, which is why the temporary folder below is expected to
    // be /tmp.
    for (const char* name : variables)
        if (std::string_view(name) != "HOME") ::setenv(name, "relative/folder", 1);
    EXPECT_EQ(folder(UserFolder::config), home_ + "/.config");
    EXPECT_EQ(folder(UserFolder::data), home_ + "/.local/share");
    EXPECT_EQ(folder(UserFolder::local_data), home_ + "/.local/share");
    EXPECT_EQ(folder(UserFolder::cache), home_ + "/.cache");
    EXPECT_EQ(folder(UserFolder::font), home_ + "/.local/share/fonts");
    EXPECT_EQ(folder(UserFolder::executable), home_ + "/.local/bin");
    EXPECT_EQ(folder(UserFolder::temp), "/tmp");
    // The runtime folder is the one base folder here without a fallback: a relative value ends in
    // an error.
    EXPECT_EQ(folder(UserFolder::runtime),
              "error: the runtime folder is not known: XDG_RUNTIME_DIR is not set to an absolute path");
    // No settings file: the desktop as the desktop's tools have it, the rest unset.
    EXPECT_EQ(folder(UserFolder::desktop), home_ + "/Desktop");
    EXPECT_EQ(folder(UserFolder::download),
              "error: the download folder is not set: no usable XDG_DOWNLOAD_DIR in " + home_ + "/.config/user-dirs.dirs");
}

TEST_F(UserFolders, AnOversizedSettingsFileIsRefused) {
    std::filesystem::create_directories(home_ + "/.config");
    // The unnamed stream closes at the end of this statement, so the file is complete before it is
    // read. It holds 22 + 65536 + 1 = 65559 bytes, just over the limit, and starts with a usable
    // line: the file must be refused as a whole, not read up to the limit.
    std::ofstream(home_ + "/.config/user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"/a\"\n" << std::string(64 * 1024, '#') << '\n';
    EXPECT_EQ(folder(UserFolder::download),
              "error: " + home_ + "/.config/user-dirs.dirs is larger than 64 KiB: not a settings file");
}

}  // namespace
