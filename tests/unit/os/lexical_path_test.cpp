// The one lexical normalisation that the opener's scope check and the code
// that opens and reveals paths share, with the platform's own path forms; and
// the path rules pages get, both styles on every platform.
#include <casement/lexical_path.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using casement::PathStyle;
namespace lexical = casement::lexical;

// Tables of paths and expected texts for the lexical path functions, which work on the text alone,
// so no case needs a file to exist. Each function has a case struct, a PrintTo for failure
// messages, an empty fixture that carries the parameter, one TEST_P body and a table that
// instantiates it. The first group tests lexically_absolute, which takes no style and follows the
// platform, so its table is chosen at compile time. The later groups pass a PathStyle, so their
// POSIX and Windows rows both run everywhere.
struct LexicalCase {
    // Ends up in the test's name through case_name, so it must be unique within its table and made
    // of letters, digits and underscores only.
    const char* name;
    const char* path;
    // Given by the case and not read from the process, so the result does not depend on where the
    // tests run.
    const char* cwd;
    const char* expected;
};

// GoogleTest finds this by the argument's type, so it must stay in the same namespace as the
// struct; without it a failure would show the struct's raw bytes.
void PrintTo(const LexicalCase& c, std::ostream* os) { *os << c.path << " in " << c.cwd; }

class LexicallyAbsolute : public testing::TestWithParam<LexicalCase> {};

TEST_P(LexicallyAbsolute, Is) {
    const auto& c = GetParam();
    EXPECT_EQ(casement::lexically_absolute(c.path, c.cwd), c.expected) << c.path << " in " << c.cwd;
}

// Works for any case struct with a member called name, which lets all the tables share it.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

#ifdef _WIN32
// Either separator in, "\" out; a path with a root but no drive takes the
// current folder's drive; shares and device paths keep their root.
INSTANTIATE_TEST_SUITE_P(
    WindowsForms, LexicallyAbsolute,
    testing::Values(LexicalCase{"DotAndDotDot", "C:\\a\\.\\b\\..\\c", "C:\\w", "C:\\a\\c"},
                    LexicalCase{"ForwardSlashesAndTrailingSeparator", "C:/a/b/", "C:\\w", "C:\\a\\b"},
                    LexicalCase{"RepeatedSeparators", "C:\\a\\\\b", "C:\\w", "C:\\a\\b"},
                    LexicalCase{"RelativeTakesTheCurrentFolder", "b\\c", "C:\\w\\x", "C:\\w\\x\\b\\c"},
                    LexicalCase{"RelativeClimbing", "..\\up", "C:\\w\\x", "C:\\w\\up"},
                    LexicalCase{"ClimbingAboveTheDriveRoot", "C:\\..\\..\\x", "C:\\w", "C:\\x"},
                    LexicalCase{"DriveRoot", "C:\\", "C:\\w", "C:\\"},
                    LexicalCase{"RootWithoutDriveTakesTheCurrentDrive", "\\a", "D:\\w", "D:\\a"},
                    LexicalCase{"ShareNotClimbed", "\\\\server\\share\\..\\x", "C:\\w", "\\\\server\\share\\x"},
                    LexicalCase{"DevicePath", "\\\\?\\C:\\a\\.\\b", "D:\\w", "\\\\?\\C:\\a\\b"}),
    case_name<LexicalCase>);
#else
// A relative path is put after the current folder, then folded from left to right. "../../../x" in
// "/w" drops "w" with the first "..", stays at the root for the other two and gives "/x". A
// doubled separator counts as one even at the start, so "//a//b" is "/a/b", and "..." is an
// ordinary name.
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
    case_name<LexicalCase>);
#endif

// Short names that keep the rows below on one line; the style is data here, not the platform the
// test was built for.
constexpr auto posix = PathStyle::posix;
constexpr auto windows = PathStyle::windows;

// One path in, one text out.
struct TextCase {
    const char* name;
    PathStyle style;
    const char* path;
    // Compared as exact text, so the kind of separator and a trailing one count.
    const char* expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.path; }

class Normalize : public testing::TestWithParam<TextCase> {};

// There is no current folder here, so a relative path has to stay relative.
TEST_P(Normalize, Is) { EXPECT_EQ(lexical::normalize(GetParam().path, GetParam().style), GetParam().expected); }

// A ".." removes the name before it, is dropped at a root, and is kept where a relative path has
// nothing left to remove: in "../a/../../b" the second ".." takes "a" and the third stays, giving
// "../../b". On Windows, "x\..\C:\a" folds to a name that would read as a drive, so ".\" goes
// before it to keep the path relative. Two leading separators make a share only with both a server
// and a share name; "\\server" is just a root and a name.
INSTANTIATE_TEST_SUITE_P(
    Rules, Normalize,
    testing::Values(
        TextCase{"PosixEmptyIsTheCurrentFolder", posix, "", "."},
        TextCase{"PosixDot", posix, "./.", "."},
        TextCase{"PosixRoot", posix, "/", "/"},
        TextCase{"PosixRepeatedRootIsOne", posix, "///", "/"},
        TextCase{"PosixTrailingSeparatorsDropped", posix, "a/b//", "a/b"},
        TextCase{"PosixDotAndDotDotFolded", posix, "/a/./b/../c", "/a/c"},
        TextCase{"PosixRootNotClimbed", posix, "/../../a", "/a"},
        TextCase{"PosixRelativeKeepsLeadingDotDot", posix, "../a/../../b", "../../b"},
        TextCase{"PosixFoldedToNothingIsTheCurrentFolder", posix, "a/..", "."},
        TextCase{"PosixBackslashIsPartOfAName", posix, "a\\b/..", "."},
        TextCase{"PosixThreeDotsIsAName", posix, "a/...", "a/..."},
        TextCase{"WindowsEmptyIsTheCurrentFolder", windows, "", "."},
        TextCase{"WindowsDriveRoot", windows, "C:\\", "C:\\"},
        TextCase{"WindowsDriveRootForwardSlash", windows, "C:/", "C:\\"},
        TextCase{"WindowsDriveAloneIsItsCurrentFolder", windows, "C:", "C:."},
        TextCase{"WindowsDriveRelative", windows, "C:a/./b", "C:a\\b"},
        TextCase{"WindowsDriveRelativeKeepsDotDot", windows, "C:..\\a", "C:..\\a"},
        TextCase{"WindowsMixedSeparators", windows, "C:/a\\b//c/", "C:\\a\\b\\c"},
        TextCase{"WindowsDriveRootNotClimbed", windows, "C:\\..\\..\\a", "C:\\a"},
        TextCase{"WindowsANameLikeADriveStaysRelative", windows, "x\\..\\C:\\a", ".\\C:\\a"},
        TextCase{"WindowsRootOfTheCurrentDrive", windows, "/a\\..\\..", "\\"},
        TextCase{"WindowsShare", windows, "//server/share/a/../b", "\\\\server\\share\\b"},
        TextCase{"WindowsShareRootAsWritten", windows, "\\\\server\\share", "\\\\server\\share"},
        TextCase{"WindowsShareRootWithSeparator", windows, "\\\\server\\share\\", "\\\\server\\share\\"},
        TextCase{"WindowsShareNotClimbed", windows, "\\\\server\\share\\..\\x", "\\\\server\\share\\x"},
        TextCase{"WindowsShareWithoutItsNameIsNoShare", windows, "\\\\server", "\\server"},
        TextCase{"WindowsDeviceDrive", windows, "\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b"},
        TextCase{"WindowsDeviceDriveNotClimbed", windows, "\\\\?\\C:\\..", "\\\\?\\C:\\"},
        TextCase{"WindowsDeviceShare", windows, "\\\\?\\UNC\\server\\share\\..\\a", "\\\\?\\UNC\\server\\share\\a"},
        TextCase{"WindowsDeviceVolumeKeepsItsForm", windows, "\\\\.\\C:", "\\\\.\\C:"},
        TextCase{"WindowsDevicePipe", windows, "\\\\.\\pipe\\a\\.\\b", "\\\\.\\pipe\\a\\b"}),
    case_name<TextCase>);

class Dirname : public testing::TestWithParam<TextCase> {};

// Unlike normalize, this only cuts the text: what remains keeps its separators and its dots as
// written.
TEST_P(Dirname, Is) { EXPECT_EQ(lexical::dirname(GetParam().path, GetParam().style), GetParam().expected); }

// The last name goes, with the separators around it, but never any part of the root. "/a/b/.."
// gives "/a/b" because ".." counts as a name like any other, and "C:/a/b" gives "C:/a" with its
// forward slash. "C:a" leaves "C:", not "C:\", which would be another folder.
INSTANTIATE_TEST_SUITE_P(
    Rules, Dirname,
    testing::Values(TextCase{"PosixEmpty", posix, "", "."},
                    TextCase{"PosixName", posix, "a", "."},
                    TextCase{"PosixRoot", posix, "/", "/"},
                    TextCase{"PosixNameInRoot", posix, "/a", "/"},
                    TextCase{"PosixNested", posix, "/a/b", "/a"},
                    TextCase{"PosixTrailingSeparatorIgnored", posix, "a/b/", "a"},
                    TextCase{"PosixSeparatorsBeforeTheNameDropped", posix, "a//b", "a"},
                    TextCase{"PosixNothingFolded", posix, "/a/b/..", "/a/b"},
                    TextCase{"WindowsDriveRoot", windows, "C:\\", "C:\\"},
                    TextCase{"WindowsNameInDriveRoot", windows, "C:\\a", "C:\\"},
                    TextCase{"WindowsDriveAlone", windows, "C:", "C:"},
                    TextCase{"WindowsDriveRelativeName", windows, "C:a", "C:"},
                    TextCase{"WindowsAsWritten", windows, "C:/a/b", "C:/a"},
                    TextCase{"WindowsNameInShare", windows, "\\\\server\\share\\a", "\\\\server\\share\\"},
                    TextCase{"WindowsShareRoot", windows, "\\\\server\\share", "\\\\server\\share"},
                    TextCase{"WindowsRelative", windows, "a\\b", "a"},
                    TextCase{"WindowsRootOfTheCurrentDrive", windows, "\\a", "\\"}),
    case_name<TextCase>);

struct BasenameCase {
    const char* name;
    PathStyle style;
    const char* path;
    // Holds nothing when no ending is to be removed; the function is then given an empty optional
    // and not an empty string.
    std::optional<const char*> ext;
    const char* expected;
};

void PrintTo(const BasenameCase& c, std::ostream* os) { *os << c.path << " less " << c.ext.value_or("nothing"); }

class Basename : public testing::TestWithParam<BasenameCase> {};

TEST_P(Basename, Is) {
    const auto& c = GetParam();
    std::optional<std::string_view> ext;
    // The view points at a string literal from the table, so it stays valid for the whole call.
    if (c.ext) ext = *c.ext;
    EXPECT_EQ(lexical::basename(c.path, ext, c.style), c.expected);
}

// The ending is compared as plain text, with no dot added or assumed: "a.txt" less "txt" leaves
// "a.". It is not removed when it is the whole name, so ".txt" less ".txt" stays ".txt" and the
// result does not become empty. A root by itself, be it a drive or a share, has no name and gives
// an empty text.
INSTANTIATE_TEST_SUITE_P(
    Rules, Basename,
    testing::Values(BasenameCase{"PosixEmpty", posix, "", std::nullopt, ""},
                    BasenameCase{"PosixRoot", posix, "/", std::nullopt, ""},
                    BasenameCase{"PosixNested", posix, "/a/b", std::nullopt, "b"},
                    BasenameCase{"PosixTrailingSeparatorIgnored", posix, "a/b/", std::nullopt, "b"},
                    BasenameCase{"PosixExtensionRemoved", posix, "/d/a.txt", ".txt", "a"},
                    BasenameCase{"PosixWholeNameIsNotRemoved", posix, ".txt", ".txt", ".txt"},
                    BasenameCase{"PosixExactEndingOnly", posix, "a.txt", "txt", "a."},
                    BasenameCase{"PosixOtherEndingKept", posix, "a.txt", ".md", "a.txt"},
                    BasenameCase{"PosixBackslashIsPartOfTheName", posix, "a\\b", std::nullopt, "a\\b"},
                    BasenameCase{"WindowsDriveRoot", windows, "C:\\", std::nullopt, ""},
                    BasenameCase{"WindowsDriveAlone", windows, "C:", std::nullopt, ""},
                    BasenameCase{"WindowsDriveRelative", windows, "C:a", std::nullopt, "a"},
                    BasenameCase{"WindowsShareRoot", windows, "\\\\server\\share", std::nullopt, ""},
                    BasenameCase{"WindowsInShare", windows, "\\\\server\\share\\x.y", ".y", "x"},
                    BasenameCase{"WindowsEitherSeparator", windows, "a/b\\c", std::nullopt, "c"}),
    case_name<BasenameCase>);

// An extension, or the failure's text.
struct ExtnameCase {
    const char* name;
    PathStyle style;
    const char* path;
    // Left empty in the rows that fail, where it is not looked at; the failure's text is built
    // from the path instead.
    const char* expected;
    bool fails;
};

void PrintTo(const ExtnameCase& c, std::ostream* os) { *os << c.path; }

class Extname : public testing::TestWithParam<ExtnameCase> {};

TEST_P(Extname, Is) {
    const auto& c = GetParam();
    auto ext = lexical::extname(c.path, c.style);
    if (c.fails) {
        // Must stop the test here, since error() may only be asked of a result that failed; the
        // branch below guards the value in the same way.
        ASSERT_FALSE(ext) << *ext;
        // The message repeats the path as it was given, with no folding and no change of
        // separators.
        EXPECT_EQ(ext.error().message, std::string("path has no extension: ") + c.path);
    } else {
        ASSERT_TRUE(ext) << ext.error().message;
        EXPECT_EQ(*ext, c.expected);
    }
}

// The extension comes without its dot and is what follows the last dot of the last name, so
// "/d/a.tar.gz" gives "gz". A dot that starts the name does not count: ".bashrc" fails, while
// ".a.b" gives "b". Nothing after the dot, as in "a.", is a failure too and not an empty
// extension. Dots in a folder's name or in a share's root are not looked at, but "C:\d.x\" gives
// "x", as the trailing separator is ignored.
INSTANTIATE_TEST_SUITE_P(
    Rules, Extname,
    testing::Values(ExtnameCase{"PosixName", posix, "a.txt", "txt", false},
                    ExtnameCase{"PosixLastDotOnly", posix, "/d/a.tar.gz", "gz", false},
                    ExtnameCase{"PosixTrailingSeparatorIgnored", posix, "a.txt/", "txt", false},
                    ExtnameCase{"PosixDotFileWithExtension", posix, ".a.b", "b", false},
                    ExtnameCase{"PosixDotInAFolderOnly", posix, "dir.d/file", "", true},
                    ExtnameCase{"PosixDotFile", posix, "/home/u/.bashrc", "", true},
                    ExtnameCase{"PosixTrailingDot", posix, "a.", "", true},
                    ExtnameCase{"PosixDot", posix, ".", "", true},
                    ExtnameCase{"PosixDotDot", posix, "a/..", "", true},
                    ExtnameCase{"PosixEmpty", posix, "", "", true},
                    ExtnameCase{"PosixRoot", posix, "/", "", true},
                    ExtnameCase{"WindowsName", windows, "C:\\d.x\\a.txt", "txt", false},
                    ExtnameCase{"WindowsDriveRelative", windows, "C:a.b", "b", false},
                    ExtnameCase{"WindowsFolder", windows, "C:\\d.x\\", "x", false},
                    ExtnameCase{"WindowsShareRoot", windows, "\\\\server.a\\share.b", "", true}),
    case_name<ExtnameCase>);

struct AbsoluteCase {
    const char* name;
    PathStyle style;
    const char* path;
    bool absolute;
};

void PrintTo(const AbsoluteCase& c, std::ostream* os) { *os << c.path; }

class IsAbsolute : public testing::TestWithParam<AbsoluteCase> {};

TEST_P(IsAbsolute, Is) { EXPECT_EQ(lexical::is_absolute(GetParam().path, GetParam().style), GetParam().absolute); }

// On Windows a path is absolute only if it depends on neither the current drive nor a current
// folder. "C:a" still needs the folder of drive C and "\a" still needs a drive, so both are false.
// The style decides, not the look of the path: "C:\a" is a plain relative name under POSIX rules.
INSTANTIATE_TEST_SUITE_P(
    Rules, IsAbsolute,
    testing::Values(AbsoluteCase{"PosixRoot", posix, "/", true},
                    AbsoluteCase{"PosixRooted", posix, "/a", true},
                    AbsoluteCase{"PosixRelative", posix, "a/b", false},
                    AbsoluteCase{"PosixEmpty", posix, "", false},
                    AbsoluteCase{"PosixDriveIsAName", posix, "C:\\a", false},
                    AbsoluteCase{"WindowsDriveRoot", windows, "C:\\", true},
                    AbsoluteCase{"WindowsDriveForwardSlash", windows, "c:/a", true},
                    AbsoluteCase{"WindowsDriveAlone", windows, "C:", false},
                    AbsoluteCase{"WindowsDriveRelative", windows, "C:a", false},
                    AbsoluteCase{"WindowsRootOfTheCurrentDrive", windows, "\\a", false},
                    AbsoluteCase{"WindowsShare", windows, "\\\\server\\share", true},
                    AbsoluteCase{"WindowsShareWithoutItsName", windows, "\\\\server", false},
                    AbsoluteCase{"WindowsDeviceDrive", windows, "\\\\?\\C:\\", true},
                    AbsoluteCase{"WindowsDevice", windows, "\\\\.\\pipe\\x", true},
                    AbsoluteCase{"WindowsRelative", windows, "a", false},
                    AbsoluteCase{"WindowsEmpty", windows, "", false}),
    case_name<AbsoluteCase>);

// Several parts in (and a current folder, for resolve), one path out.
struct PartsCase {
    const char* name;
    PathStyle style;
    // Kept as strings in the order they are passed; an empty list and empty parts are cases of
    // their own.
    std::vector<std::string> parts;
    const char* expected;
};

// The quotes make empty parts visible: an empty one followed by "a" prints as "" "a", where bare
// text would hide the first.
void PrintTo(const PartsCase& c, std::ostream* os) {
    for (const auto& part : c.parts) *os << '"' << part << "\" ";
}

class Join : public testing::TestWithParam<PartsCase> {};

TEST_P(Join, Is) { EXPECT_EQ(lexical::join(GetParam().parts, GetParam().style), GetParam().expected); }

// The parts are put together from left to right and the whole is then normalised. A later part
// that starts with a separator does not start again, as it would in resolve: "/a" and "/b" give
// "/a/b". Nothing is put between a drive alone and a name, so "C:" and "a" stay relative to that
// drive's folder, "C:a". The root is found in the joined text, which is how "\\server" and "share"
// become a share together.
INSTANTIATE_TEST_SUITE_P(
    Rules, Join,
    testing::Values(PartsCase{"PosixNoParts", posix, {}, "."},
                    PartsCase{"PosixOnlyEmptyParts", posix, {"", ""}, "."},
                    PartsCase{"PosixNames", posix, {"a", "b"}, "a/b"},
                    PartsCase{"PosixAbsolutePartIsOneMorePart", posix, {"/a", "/b"}, "/a/b"},
                    PartsCase{"PosixSeparatorsAtTheEdges", posix, {"a/", "", "/b/"}, "a/b"},
                    PartsCase{"PosixClimbing", posix, {"a", "..", ".."}, ".."},
                    PartsCase{"PosixRootNotClimbed", posix, {"/", ".."}, "/"},
                    PartsCase{"WindowsDriveAndName", windows, {"C:", "a"}, "C:a"},
                    PartsCase{"WindowsDriveRoot", windows, {"C:\\", "a", "b\\"}, "C:\\a\\b"},
                    PartsCase{"WindowsShareFromParts", windows, {"\\\\server", "share", "x"}, "\\\\server\\share\\x"},
                    PartsCase{"WindowsEitherSeparator", windows, {"a/b", "c\\d"}, "a\\b\\c\\d"}),
    case_name<PartsCase>);

class Resolve : public testing::TestWithParam<PartsCase> {};

TEST_P(Resolve, Is) {
    const auto& c = GetParam();
    // The folder is on drive D while many Windows rows name drive C, so a result shows which of
    // the two its drive came from.
    const char* cwd = c.style == posix ? "/w/x" : "D:\\w";
    EXPECT_EQ(lexical::resolve(c.parts, cwd, c.style), c.expected) << "in " << cwd;
}

// The last absolute part wins and whatever is left of it is ignored. For Windows the drive is
// settled as well: "\a" takes the drive of the part on its left, or else the current one. "d:a"
// matches the current drive whatever the case of its letter and gives "d:\w\a", but no folder is
// known for drive C, so "C:a" starts at its root. With "C:\x" and "D:y", the first part is on
// another drive and is skipped, which leaves "D:\w\y".
INSTANTIATE_TEST_SUITE_P(
    Rules, Resolve,
    testing::Values(PartsCase{"PosixNoPartsIsTheCurrentFolder", posix, {}, "/w/x"},
                    PartsCase{"PosixRelativeTakesTheCurrentFolder", posix, {"a", "b"}, "/w/x/a/b"},
                    PartsCase{"PosixLastAbsoluteWins", posix, {"/a", "/b", "c"}, "/b/c"},
                    PartsCase{"PosixEmptyPartsSkipped", posix, {"", "a", ""}, "/w/x/a"},
                    PartsCase{"PosixRootNotClimbed", posix, {"../../../.."}, "/"},
                    PartsCase{"PosixTrailingSeparatorDropped", posix, {"/a/b/"}, "/a/b"},
                    PartsCase{"WindowsNoPartsIsTheCurrentFolder", windows, {}, "D:\\w"},
                    PartsCase{"WindowsRelativeTakesTheCurrentFolder", windows, {"a", "b/c"}, "D:\\w\\a\\b\\c"},
                    PartsCase{"WindowsLastAbsoluteWins", windows, {"C:\\a", "E:\\b", "c"}, "E:\\b\\c"},
                    PartsCase{"WindowsRootTakesTheDriveOnItsLeft", windows, {"C:\\x", "\\a"}, "C:\\a"},
                    PartsCase{"WindowsRootTakesTheCurrentDrive", windows, {"\\a"}, "D:\\a"},
                    PartsCase{"WindowsDriveRelativeOnTheCurrentDrive", windows, {"d:a"}, "d:\\w\\a"},
                    PartsCase{"WindowsDriveRelativeOnAnotherDrive", windows, {"C:a"}, "C:\\a"},
                    PartsCase{"WindowsAnotherDrivesPartSkipped", windows, {"C:\\x", "D:y"}, "D:\\w\\y"},
                    PartsCase{"WindowsShare", windows, {"\\\\server\\share", "a"}, "\\\\server\\share\\a"},
                    PartsCase{"WindowsShareNotClimbed", windows, {"\\\\server\\share\\a", "..\\..\\.."},
                              "\\\\server\\share\\"}),
    case_name<PartsCase>);

// A folder and a path that must stay inside it: the joined path, or the failure's text.
struct InsideCase {
    const char* name;
    PathStyle style;
    const char* base;
    const char* relative;
    // The joined path, or the whole text of the failure when fails is set, so the wording of the
    // messages is fixed here too.
    const char* expected;
    bool fails;
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.relative << " in " << c.base; }

class JoinInside : public testing::TestWithParam<InsideCase> {};

TEST_P(JoinInside, Is) {
    const auto& c = GetParam();
    // Unlike join, this can fail: a path that would end up outside the base gives an error and is
    // not folded back into it.
    auto joined = lexical::join_inside(c.base, c.relative, c.style);
    if (c.fails) {
        ASSERT_FALSE(joined) << *joined;
        EXPECT_EQ(joined.error().message, c.expected);
    } else {
        ASSERT_TRUE(joined) << joined.error().message;
        EXPECT_EQ(*joined, c.expected);
    }
}

// What counts is where the path ends up: "a/.." comes back to the folder and is accepted, while
// "a/../../x" goes one step above it and is refused. Climbing is judged before the root can
// swallow it, so "../etc" in "/" fails although normalize would turn "/../etc" into "/etc". The
// Windows rows refuse any path with a root or a drive, even "\x" and "C:x", which is_absolute does
// not call absolute, since these could lead to another place than the base. Both messages quote
// the path as it was given.
INSTANTIATE_TEST_SUITE_P(
    Rules, JoinInside,
    testing::Values(
        InsideCase{"PosixEmptyIsTheFolder", posix, "/base", "", "/base", false},
        InsideCase{"PosixDotIsTheFolder", posix, "/base/", ".", "/base", false},
        InsideCase{"PosixNames", posix, "/base", "a/b", "/base/a/b", false},
        InsideCase{"PosixFolded", posix, "/base", "a/../b/./c/", "/base/b/c", false},
        InsideCase{"PosixClimbingBackToTheFolder", posix, "/base", "a/..", "/base", false},
        InsideCase{"PosixInTheRoot", posix, "/", "a", "/a", false},
        InsideCase{"PosixBackslashIsPartOfAName", posix, "/base", "..\\x", "/base/..\\x", false},
        InsideCase{"PosixClimbingOut", posix, "/base", "..", "the path leaves its folder: ..", true},
        InsideCase{"PosixClimbingOutAfterAName", posix, "/base", "a/../../x", "the path leaves its folder: a/../../x",
                   true},
        InsideCase{"PosixClimbingOutOfTheRoot", posix, "/", "../etc", "the path leaves its folder: ../etc", true},
        InsideCase{"PosixAbsolute", posix, "/base", "/etc/passwd", "the path must be relative: /etc/passwd", true},
        InsideCase{"WindowsNames", windows, "C:\\base", "a/b\\c", "C:\\base\\a\\b\\c", false},
        InsideCase{"WindowsInAShare", windows, "\\\\server\\share", "a", "\\\\server\\share\\a", false},
        InsideCase{"WindowsRootOfTheCurrentDrive", windows, "C:\\base", "\\x", "the path must be relative: \\x", true},
        InsideCase{"WindowsDriveRelative", windows, "C:\\base", "C:x", "the path must be relative: C:x", true},
        InsideCase{"WindowsAnotherDrive", windows, "C:\\base", "D:/x", "the path must be relative: D:/x", true},
        InsideCase{"WindowsShare", windows, "C:\\base", "//server/share", "the path must be relative: //server/share",
                   true},
        InsideCase{"WindowsClimbingOut", windows, "C:\\base", "a\\..\\..\\x", "the path leaves its folder: a\\..\\..\\x",
                   true}),
    case_name<InsideCase>);

}  // namespace
