#include "opener/file_uri.hpp"
#include "opener/lexical_path.hpp"
#include "opener/reveal.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorvanta::opener;

struct NormaliseCase {
    const char* path;
    const char* cwd;
    const char* expected;
};

class NormaliseTest : public testing::TestWithParam<NormaliseCase> {};

TEST_P(NormaliseTest, IsLexical) {
    const auto& c = GetParam();
    EXPECT_EQ(normalise_path(c.path, c.cwd), c.expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Table, NormaliseTest,
                         testing::Values(NormaliseCase{"/a/./b/../c", "/w", "/a/c"},
                                         NormaliseCase{"/a/b/", "/w", "/a/b"},
                                         NormaliseCase{"b/c", "/w/x", "/w/x/b/c"},
                                         NormaliseCase{"../up", "/w/x", "/w/up"},
                                         NormaliseCase{".", "/w", "/w"},
                                         NormaliseCase{"/", "/w", "/"},
                                         NormaliseCase{"/..", "/w", "/"},
                                         NormaliseCase{"//a//b", "/w", "/a/b"},
                                         NormaliseCase{"/tmp/allowed/../../etc/passwd", "/w", "/etc/passwd"}));

TEST(ParentFolder, RootHasNone) {
    EXPECT_EQ(parent_folder("/"), "");
    EXPECT_EQ(parent_folder("/a"), "/");
    EXPECT_EQ(parent_folder("/a/b c"), "/a");
}

struct UriCase {
    const char* path;
    const char* uri;
};

class FileUriTest : public testing::TestWithParam<UriCase> {};

TEST_P(FileUriTest, Encodes) { EXPECT_EQ(file_uri(GetParam().path), GetParam().uri); }

INSTANTIATE_TEST_SUITE_P(
    Table, FileUriTest,
    testing::Values(UriCase{"/tmp/plain-name_1.txt~", "file:///tmp/plain-name_1.txt~"},
                    UriCase{"/tmp/a b", "file:///tmp/a%20b"},
                    UriCase{"/tmp/100%#?;", "file:///tmp/100%25%23%3F%3B"},
                    UriCase{"/tmp/\xC3\xBC", "file:///tmp/%C3%BC"},
                    UriCase{"/tmp/\xFF\n", "file:///tmp/%FF%0A"}, UriCase{"/", "file:///"}));

TEST(GroupByFolder, FirstAppearanceOrderAndItemOrder) {
    auto groups = group_by_folder({"/b/2", "/a/1", "/b/1", "/a/0", "/c"});
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 3u);
    EXPECT_EQ((*groups)[0].folder, "/b");
    EXPECT_EQ((*groups)[0].items, (std::vector<std::string>{"/b/2", "/b/1"}));
    EXPECT_EQ((*groups)[1].folder, "/a");
    EXPECT_EQ((*groups)[1].items, (std::vector<std::string>{"/a/1", "/a/0"}));
    EXPECT_EQ((*groups)[2].folder, "/");
}

TEST(GroupByFolder, RootFailsWholeCall) {
    auto groups = group_by_folder({"/a/1", "/"});
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error(), "Path doesn't have a parent: /");
}

}  // namespace
