// UTF-8 <-> UTF-16 at the Win32 boundary, and paths in Windows' own forms.
#include <casement/os.hpp>
#include <casement/win32/wide_text.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace casement::win32;

// The name becomes the last part of the test's name, so gtest needs it unique within the table and
// made of letters, digits and underscores.
struct RoundTrip {
    const char* name;
    // Both texts are string objects, not pointers, so a row can carry an embedded NUL by giving
    // its length.
    std::string utf8;
    std::wstring utf16;
};

class WideText : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WideText, ConvertsBothWaysExactly) {
    EXPECT_EQ(to_wide(GetParam().utf8).value(), GetParam().utf16);
    EXPECT_EQ(to_utf8(GetParam().utf16).value(), GetParam().utf8);
}

// The surrogate row worked out: the four bytes encode U+1F600. Less 0x10000 that leaves 0xF600,
// whose upper ten bits (0x3D) give 0xD83D and lower ten (0x200) give 0xDE00.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideText,
    ::testing::Values(RoundTrip{"Empty", "", L""}, RoundTrip{"Ascii", "quorvanta", L"quorvanta"},
                      RoundTrip{"TwoByte", "Zo\xC3\xAB", L"Zo\u00EB"},
                      RoundTrip{"ThreeByte", "\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
                      // Outside the basic plane: a surrogate pair in UTF-16.
                      RoundTrip{"SurrogatePair", "\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
                      RoundTrip{"EmbeddedNul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const auto& info) { return info.param.name; });

TEST(WideText, MalformedTextIsAnErrorNotAReplacement) {
    // In order: a byte that UTF-8 never uses, a lead byte at the end of the text, a lead byte
    // followed by a plain character, an overlong slash, an encoded surrogate (U+D800) and a value
    // above U+10FFFF.
    for (const char* bad : {"\xFF", "\xC3", "a\xC3(", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(to_wide(bad)) << testing::PrintToString(bad);
    // A high surrogate alone, a low one with no high one before it, and a high one that ends the
    // text.
    for (const std::wstring& bad : {std::wstring{wchar_t(0xD800)}, std::wstring{wchar_t(0xDC00), L'a'},
                                   std::wstring{L'a', wchar_t(0xD83D)}})
        EXPECT_FALSE(to_utf8(bad));
}

struct PathCase {
    const char* name;
    std::string text;
    bool absolute;
    std::string filename;
};

class WindowsPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(WindowsPath, KeepsEveryCharacterAndKnowsItsRoot) {
    const auto path = path_from_utf8(GetParam().text);
    // The text must come back byte for byte, so the conversion may not tidy separators, even where
    // a row mixes both kinds.
    EXPECT_EQ(path_to_utf8(path), GetParam().text);
    // Absolute here needs a drive with a separator after it, or a server with a share.
    // "C:relative" hangs on that drive's current folder and "\rooted" on the current drive, so
    // both count as relative.
    EXPECT_EQ(casement::os::is_absolute_path(path), GetParam().absolute);
    EXPECT_EQ(path_to_utf8(path.filename()), GetParam().filename);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsPath,
    ::testing::Values(
        PathCase{"DriveBackslashes", "C:\\Users\\Zo\xC3\xAB\\AppData", true, "AppData"},
        PathCase{"DriveForwardSlashes", "c:/Users/Zo\xC3\xAB/AppData", true, "AppData"},
        PathCase{"MixedSeparators", "D:\\data/\xE6\x97\xA5\xE6\x9C\xAC\\file.txt", true, "file.txt"},
        PathCase{"Unc", "\\\\server\\share\\\xF0\x9F\x98\x80.txt", true, "\xF0\x9F\x98\x80.txt"},
        PathCase{"UncForwardSlashes", "//server/share/dir", true, "dir"},
        PathCase{"UncShareOnly", "\\\\server\\share", true, "share"},
        PathCase{"UncWithoutShare", "\\\\server", false, "server"},
        PathCase{"DeviceDrive", "\\\\?\\C:\\long\\file", true, "file"},
        PathCase{"DeviceUnc", "\\\\?\\UNC\\server\\share\\file", true, "file"},
        PathCase{"DriveRelative", "C:relative\\file", false, "file"},
        PathCase{"RootedWithoutDrive", "\\rooted\\file", false, "file"},
        PathCase{"Relative", "a\\b", false, "b"}),
    [](const auto& info) { return info.param.name; });

TEST(WindowsPath, EitherSeparatorNamesTheSamePath) {
    // Equality goes by path elements, not by text: these two still convert back to different
    // strings.
    EXPECT_EQ(path_from_utf8("C:/Users/Zo\xC3\xAB/x"), path_from_utf8("C:\\Users\\Zo\xC3\xAB\\x"));
    EXPECT_EQ(path_from_utf8("//server/share/x"), path_from_utf8("\\\\server\\share\\x"));
    // Joining uses the preferred separator.
    EXPECT_EQ(path_to_utf8(path_from_utf8("C:/base") / "com.kemra.quorvanta"), "C:/base\\com.kemra.quorvanta");
}

}  // namespace
