// What a drop of files becomes before any window is involved: the effect
// told to the source, and the paths read from a CF_HDROP as another
// program's drag carries it.
#include "win32/file_drop_target.hpp"
#include "windows/file_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace file_drop_paths_test {
namespace {

using casement::win32::dropped_paths;
using casement::win32::file_drop_effect;

TEST(FileDropEffect, ACopyElseALinkNeverAMove) {
    // The first value is what the source allows, the second what the drop answers. Copy is
    // preferred, then link. A source that offers only a move gets none, since a move would have it
    // give up its files. The scroll bit is no effect of its own and must not leak into the answer.
    const std::pair<DWORD, DWORD> cases[] = {
        {DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_COPY},
        {DROPEFFECT_COPY, DROPEFFECT_COPY},
        {DROPEFFECT_MOVE | DROPEFFECT_LINK, DROPEFFECT_LINK},
        {DROPEFFECT_LINK, DROPEFFECT_LINK},
        {DROPEFFECT_MOVE, DROPEFFECT_NONE},
        {DROPEFFECT_NONE, DROPEFFECT_NONE},
        {DROPEFFECT_SCROLL | DROPEFFECT_COPY, DROPEFFECT_COPY},
        {DROPEFFECT_SCROLL, DROPEFFECT_NONE},
    };
    for (const auto& [allowed, chosen] : cases) EXPECT_EQ(file_drop_effect(allowed), chosen) << allowed;
}

// The paths of a list made as Explorer makes it, the list freed afterwards.
std::vector<std::string> read(const std::vector<std::wstring>& names) {
    // The caller owns this memory. It is freed before the return, which works because the paths
    // are strings of their own and do not point into the list.
    HGLOBAL list = quorvanta::testing::make_file_list(names);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value.
    EXPECT_TRUE(list);
    auto paths = dropped_paths(static_cast<HDROP>(list));
    ::GlobalFree(list);
    return paths;
}

TEST(DroppedPaths, AbsolutePathsInUtf8InTheirOrder) {
    const std::vector<std::wstring> names = {
        L"C:\\Users\\ana\\Documents\\a b.txt",
        L"C:\\Donn\u00e9es\\\u00e9t\u00e9 \u2713 100%.txt",
        L"\\\\server\\share\\folder\\\U0001F600.png",
        L"D:\\",
    };
    // The share path keeps its two leading backslashes and the drive root its trailing one. The
    // emoji is a surrogate pair in UTF-16 and must come out as one character in UTF-8.
    EXPECT_EQ(read(names), (std::vector<std::string>{"C:\\Users\\ana\\Documents\\a b.txt",
                                                     "C:\\Données\\été ✓ 100%.txt",
                                                     "\\\\server\\share\\folder\\😀.png", "D:\\"}));
}

TEST(DroppedPaths, RelativeNamesAndUnpairedSurrogatesAreLeftOut) {
    // A high surrogate followed by a dot has no UTF-8 form. The dot also ends the hex escape,
    // which would otherwise take in further hex digits.
    const std::wstring unpaired(L"C:\\bad\\\xD800.txt");
    // Unusable names are skipped one by one: the two good paths around them survive, in order.
    EXPECT_EQ(read({L"relative\\file.txt", L"C:\\kept.txt", unpaired, L"..\\up.txt", L"C:\\also kept"}),
              (std::vector<std::string>{"C:\\kept.txt", "C:\\also kept"}));
    EXPECT_TRUE(read({}).empty());
    // A null handle is valid input and gives an empty list.
    EXPECT_TRUE(dropped_paths(nullptr).empty());
}

TEST(DroppedPaths, AtMostAThousandTheFirstOnes) {
    std::vector<std::wstring> names;
    // One name more than the limit: numbers 0 to 999 are kept and 1000 is cut, so the last path
    // shows which end was dropped.
    for (int i = 0; i < 1001; ++i) names.push_back(L"C:\\many\\" + std::to_wstring(i) + L".txt");
    const auto paths = read(names);
    ASSERT_EQ(paths.size(), casement::FileDrop::max_paths);
    EXPECT_EQ(paths.front(), "C:\\many\\0.txt");
    EXPECT_EQ(paths.back(), "C:\\many\\999.txt");
}

}  // namespace
}  // namespace file_drop_paths_test
