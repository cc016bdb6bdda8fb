// The main window's rules without an engine: switches, profile folder, options.
#include "window/browser_args.hpp"
#include "window/data_folder.hpp"
#include "window/window_options.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace quorvanta::window {
namespace {

// For table rows whose text is known to parse; a failed parse has no value to take.
support::Url url(const char* text) { return support::Url::parse(text).value(); }

struct ArgsCase {
    std::string name;
    // Absent and empty differ: absent gives the default switches, empty gives no switches at all.
    std::optional<std::string> configured;
    std::optional<support::Url> proxy;
    std::string expected;
};

class BrowserArgs : public ::testing::TestWithParam<ArgsCase> {};

// Both fields are set from the row, so the rows can show which one wins when the two are present.
TEST_P(BrowserArgs, ConfiguredTextOrTheDefaultString) {
    MainWindowSpec window_entry;
    window_entry.additional_browser_args = GetParam().configured;
    window_entry.proxy_url = GetParam().proxy;
    EXPECT_EQ(browser_args_text(window_entry), GetParam().expected);
}

// Rows without configured text expect this string first, with the proxy switch, if there is one,
// after a space.
const std::string defaults = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
// Configured text replaces everything, the proxy switch included, so an entry that sets both gets
// no proxy from its proxy URL. Otherwise the proxy switch always names a port: a URL without one
// gets 80 for http and 1080 for socks5.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrowserArgs,
    ::testing::Values(
        ArgsCase{"ConfiguredIsComplete", "--enable-features=PasswordManager", std::nullopt,
                 "--enable-features=PasswordManager"},
        ArgsCase{"ConfiguredWinsOverProxy", "--enable-features=PasswordManager", url("http://proxy.example:3128"),
                 "--enable-features=PasswordManager"},
        ArgsCase{"ConfiguredEmptyMeansNone", "", std::nullopt, ""},
        ArgsCase{"AbsentGivesDefault", std::nullopt, std::nullopt, defaults},
        ArgsCase{"HttpProxy", std::nullopt, url("http://proxy.example:3128"),
                 defaults + " --proxy-server=http://proxy.example:3128"},
        ArgsCase{"HttpProxyDefaultPort", std::nullopt, url("http://proxy.example"),
                 defaults + " --proxy-server=http://proxy.example:80"},
        ArgsCase{"SocksProxy", std::nullopt, url("socks5://127.0.0.1:9050"),
                 defaults + " --proxy-server=socks5://127.0.0.1:9050"},
        ArgsCase{"SocksProxyWithoutPort", std::nullopt, url("socks5://127.0.0.1"),
                 defaults + " --proxy-server=socks5://127.0.0.1:1080"}),
    [](const auto& info) { return info.param.name; });

// Runs of blanks part the arguments. Quotes may open in the middle of a word and are removed, so
// --user-agent="My Agent 1.0" gives one argument with its spaces kept, and a backslash keeps the
// space after it. A quoted empty text is one empty argument, while an empty line gives none.
TEST(SplitCommandLine, SplitsLikeAShell) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"--enable-features=PasswordManager", {"--enable-features=PasswordManager"}},
        {"  --a   --b=1\t--c ", {"--a", "--b=1", "--c"}},
        {R"(--user-agent="My Agent 1.0" --x)", {"--user-agent=My Agent 1.0", "--x"}},
        {R"(--path=a\ b)", {"--path=a b"}},
        {R"("")", {""}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(split_command_line(text).value(), expected) << text;
    // An unclosed quote is an error; the rest of the line is not taken as the argument.
    EXPECT_FALSE(split_command_line(R"(--a="open)"));
}

struct FolderCase {
    std::string name;
    std::optional<std::filesystem::path> base;
    // When given, this takes the identifier's place: "q/profile" lands directly below the base,
    // with no identifier folder in between.
    std::optional<std::string> data_directory;
    // No value means that no folder is chosen and the engine uses its own default.
    std::optional<std::filesystem::path> expected;
};

class DataFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(DataFolder, Resolves) {
    // The identifier is the same for all rows, so a result ending in it shows that no data
    // directory was given.
    EXPECT_EQ(resolve_data_folder(GetParam().base, "com.kemra.quorvanta", GetParam().data_directory),
              GetParam().expected);
}

#ifdef _WIN32
// Windows paths: drive letters, UNC shares, either separator. A rooted path
// without a drive is not absolute there, so it lands on the base's drive.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolder,
    ::testing::Values(
        FolderCase{"IdentifierBelowBase", "C:\\Users\\u\\AppData\\Local", std::nullopt,
                   "C:\\Users\\u\\AppData\\Local\\com.kemra.quorvanta"},
        FolderCase{"ForwardSlashesInBase", "C:/Users/u/AppData/Local", std::nullopt,
                   "C:\\Users\\u\\AppData\\Local\\com.kemra.quorvanta"},
        FolderCase{"AbsoluteDirectoryAsIs", "C:\\Users\\u\\AppData\\Local", "D:\\profile", "D:\\profile"},
        FolderCase{"UncDirectoryAsIs", "C:\\Users\\u\\AppData\\Local", "\\\\server\\share\\profile",
                   "\\\\server\\share\\profile"},
        FolderCase{"UncBase", "\\\\server\\home\\u", std::nullopt, "\\\\server\\home\\u\\com.kemra.quorvanta"},
        FolderCase{"RelativeDirectoryBelowBase", "C:\\Users\\u\\AppData\\Local", "q/profile",
                   "C:\\Users\\u\\AppData\\Local\\q\\profile"},
        FolderCase{"RootedWithoutDriveTakesBaseDrive", "C:\\Users\\u\\AppData\\Local", "\\profile", "C:\\profile"},
        FolderCase{"NoBaseMeansEngineDefault", std::nullopt, std::nullopt, std::nullopt},
        FolderCase{"NoBaseStillTakesAbsolute", std::nullopt, "D:/profile", "D:\\profile"},
        FolderCase{"NoBaseDropsRooted", std::nullopt, "\\profile", std::nullopt},
        FolderCase{"NoBaseDropsRelative", std::nullopt, "q", std::nullopt}),
    [](const auto& info) { return info.param.name; });
#else
// Here a leading slash alone makes a path absolute. Without a base, "q" has nothing to be placed
// below and is dropped, whereas "/srv/profile" still stands by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolder,
    ::testing::Values(
        FolderCase{"IdentifierBelowBase", "/home/u/.local/share", std::nullopt, "/home/u/.local/share/com.kemra.quorvanta"},
        FolderCase{"AbsoluteDirectoryAsIs", "/home/u/.local/share", "/srv/profile", "/srv/profile"},
        FolderCase{"RelativeDirectoryBelowBase", "/home/u/.local/share", "q/profile", "/home/u/.local/share/q/profile"},
        FolderCase{"NoBaseMeansEngineDefault", std::nullopt, std::nullopt, std::nullopt},
        FolderCase{"NoBaseStillTakesAbsolute", std::nullopt, "/srv/profile", "/srv/profile"},
        FolderCase{"NoBaseDropsRelative", std::nullopt, "q", std::nullopt}),
    [](const auto& info) { return info.param.name; });
#endif

// Some fields are left unset on purpose, so that the checks also cover what an untouched entry
// maps to.
TEST(WindowOptions, MapsTheEntry) {
    MainWindowSpec window_entry;
    window_entry.label = "main";
    window_entry.title = "Quorvanta";
    window_entry.width = 1280;
    window_entry.height = 800;
    window_entry.x = 10;
    window_entry.maximized = true;
    window_entry.min_width = 320;
    window_entry.max_height = 900;
    window_entry.closable = false;
    window_entry.focusable = false;
    window_entry.skip_taskbar = true;
    window_entry.visible_on_all_workspaces = true;
    window_entry.theme = Theme::dark;
    window_entry.transparent = true;  // no window shell option: nothing to map
    // Four bytes for each pixel, so a 32 by 32 icon needs 4096 bytes.
    casement::Icon icon{std::vector<std::uint8_t>(32 * 32 * 4, 0xff), 32, 32};
    auto options = window_options(window_entry, {icon});
    EXPECT_EQ(options.label, "main");
    EXPECT_EQ(options.title, "Quorvanta");
    EXPECT_EQ(options.width, 1280);
    EXPECT_EQ(options.height, 800);
    EXPECT_EQ(options.x, 10);
    // Only x was set. The missing y stays without a value and does not turn into 0, which would be
    // a real position.
    EXPECT_FALSE(options.y);
    EXPECT_TRUE(options.maximized);
    // None of these four was set above, so they show the defaults.
    EXPECT_TRUE(options.resizable && options.visible && options.focus && options.decorations);
    EXPECT_EQ(options.min_width, 320);
    EXPECT_EQ(options.max_height, 900);
    // Each limit is mapped by itself: a minimum width brings no minimum height, and a maximum
    // height no maximum width.
    EXPECT_FALSE(options.min_height || options.max_width);
    EXPECT_FALSE(options.closable || options.focusable);
    EXPECT_TRUE(options.skip_taskbar && options.visible_on_all_workspaces);
    EXPECT_EQ(options.theme, casement::WindowTheme::dark);
    // Stops the test here if the icon is missing, because the next line indexes the list.
    ASSERT_EQ(options.icons.size(), 1u);
    EXPECT_EQ(options.icons[0].width, 32u);
}

// Just the first character changes, so "my app" becomes "My app" and not "My App". A leading digit
// stays as it is, and an empty name gives an empty class.
TEST(WindowClass, IsTheProductNameCapitalised) {
    const std::pair<const char*, const char*> cases[] = {
        {"quorvanta", "Quorvanta"}, {"Quorvanta", "Quorvanta"}, {"my app", "My app"}, {"2go", "2go"}, {"", ""}};
    for (const auto& [product, expected] : cases) EXPECT_EQ(window_class(product), expected) << product;
}

TEST(EngineOptions, SettingsOfTheEntry) {
    MainWindowSpec window_entry;
    window_entry.additional_browser_args = "--enable-features=PasswordManager";
    window_entry.devtools = true;
    // An absolute path, so it is expected back unchanged below and not placed under a base folder
    // with the identifier.
    window_entry.data_directory = (std::filesystem::temp_directory_path() / "window-rules-engine").string();
    auto engine = engine_options(window_entry, "com.kemra.quorvanta", "quorvanta");
    // The checks below dereference the result, so a failure has to end the test here.
    ASSERT_TRUE(engine);
    // The engine takes the switches as a list, so the configured text has been split by this
    // point.
    EXPECT_EQ(engine->browser_args, std::vector<std::string>{"--enable-features=PasswordManager"});
    EXPECT_FALSE(engine->devtools_enabled);  // off whatever the entry says
    EXPECT_FALSE(engine->zoom_hotkeys_enabled);
    EXPECT_FALSE(engine->drop_to_page);
    EXPECT_EQ(engine->data_folder, window_entry.data_directory);
    EXPECT_EQ(engine->window_class, "Quorvanta");
    // Removing a folder that does not exist is no error, so this holds whether or not the call
    // created it.
    std::filesystem::remove_all(*window_entry.data_directory);

    // Switches that cannot be split make the whole call fail, so the engine is not started with
    // just some of them.
    window_entry.additional_browser_args = "--a=\"open";
    EXPECT_FALSE(engine_options(window_entry, "com.kemra.quorvanta", "quorvanta"));
}

}  // namespace
}  // namespace quorvanta::window
