// The one lexical normalisation that the opener's scope check and the code
// that opens and reveals paths share, with the platform's own path forms.
#include <casement/lexical_path.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

struct LexicalCase {
    const char* name;
    const char* path;
    const char* cwd;
    const char* expected;
};

void PrintTo(const LexicalCase& c, std::ostream* os) { *os << c.path << " in " << c.cwd; }

class LexicallyAbsolute : public testing::TestWithParam<LexicalCase> {};

TEST_P(LexicallyAbsolute, Is) {
    const auto& c = GetParam();
    EXPECT_EQ(casement::lexically_absolute(c.path, c.cwd), c.expected) << c.path << " in " << c.cwd;
}

std::string case_name(const testing::TestParamInfo<LexicalCase>& info) { return info.param.name; }

#ifdef _WIN32
// MinGW's std::filesystem: either separator in, the preferred one out; a
// path with a root but no drive takes the current folder's drive. UNC and
// device paths are left out: libstdc++ 12 takes them for relative.
INSTANTIATE_TEST_SUITE_P(
    WindowsForms, LexicallyAbsolute,
    testing::Values(LexicalCase{"DotAndDotDot", "C:\\a\\.\\b\\..\\c", "C:\\w", "C:\\a\\c"},
                    LexicalCase{"ForwardSlashesAndTrailingSeparator", "C:/a/b/", "C:\\w", "C:\\a\\b"},
                    LexicalCase{"RepeatedSeparators", "C:\\a\\\\b", "C:\\w", "C:\\a\\b"},
                    LexicalCase{"RelativeTakesTheCurrentFolder", "b\\c", "C:\\w\\x", "C:\\w\\x\\b\\c"},
                    LexicalCase{"RelativeClimbing", "..\\up", "C:\\w\\x", "C:\\w\\up"},
                    LexicalCase{"ClimbingAboveTheDriveRoot", "C:\\..\\..\\x", "C:\\w", "C:\\x"},
                    LexicalCase{"DriveRoot", "C:\\", "C:\\w", "C:\\"},
                    LexicalCase{"RootWithoutDriveTakesTheCurrentDrive", "\\a", "D:\\w", "D:\\a"}),
    case_name);
#else
INSTANTIATE_TEST_SUITE_P(
    PosixForms, LexicallyAbsolute,
    testing::Values(LexicalCase{"DotAndDotDot", "/a/./b/../c", "/w", "/a/c"},
                    LexicalCase{"TrailingSeparator", "/a/b/", "/w", "/a/b"},
                    LexicalCase{"TrailingSeparators", "/a/b//", "/w", "/a/b"},
                    LexicalCase{"TrailingDotDot", "/a/b/..", "/w", "/a"},
                    LexicalCase{"TrailingDot", "a/.", "/w", "/w/a"},
                    LexicalCase{"RelativeTakesTheCurrentFolder", "b/c", "/w/x", "/w/x/b/c"},
                    LexicalCase{"RelativeClimbing", "../up", "/w/x", "/w/up"},
                    LexicalCase{"RelativeDotAndDotDot", "./x/../y", "/w", "/w/y"},
                    LexicalCase{"CurrentFolderWithTrailingSeparator", "b", "/w/", "/w/b"},
                    LexicalCase{"Dot", ".", "/w", "/w"},
                    LexicalCase{"Root", "/", "/w", "/"},
                    LexicalCase{"ClimbingAboveTheRoot", "/..", "/w", "/"},
                    LexicalCase{"RelativeClimbingAboveTheRoot", "../../../x", "/w", "/x"},
                    LexicalCase{"RepeatedSeparators", "//a//b", "/w", "/a/b"},
                    LexicalCase{"RepeatedSeparatorsInside", "/a//b///c", "/w", "/a/b/c"},
                    LexicalCase{"DotDotOutOfAnAllowedFolder", "/tmp/allowed/../../etc/passwd", "/w", "/etc/passwd"},
                    LexicalCase{"ThreeDotsIsAName", "/a/...", "/w", "/a/..."}),
    case_name);
#endif

}  // namespace
