#include "opener/lexical_path.hpp"
#include "opener/reveal.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorvanta::opener;

struct NormaliseCase {
    const char* name;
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
                         testing::Values(NormaliseCase{"dot_segments_fold", "/a/./b/../c", "/w", "/a/c"},
                                         NormaliseCase{"trailing_slash_dropped", "/a/b/", "/w", "/a/b"},
                                         NormaliseCase{"relative_joins_the_folder", "b/c", "/w/x", "/w/x/b/c"},
                                         NormaliseCase{"relative_climbs_the_folder", "../up", "/w/x", "/w/up"},
                                         NormaliseCase{"dot_is_the_folder", ".", "/w", "/w"},
                                         NormaliseCase{"root_stays", "/", "/w", "/"},
                                         NormaliseCase{"nothing_above_root", "/..", "/w", "/"},
                                         NormaliseCase{"doubled_slashes_fold", "//a//b", "/w", "/a/b"},
                                         NormaliseCase{"climbs_out_of_a_folder", "/tmp/allowed/../../etc/passwd",
                                                       "/w", "/etc/passwd"}),
                         [](const auto& info) { return info.param.name; });

TEST(ParentFolder, RootHasNone) {
    EXPECT_EQ(parent_folder("/"), "");
    EXPECT_EQ(parent_folder("/a"), "/");
    EXPECT_EQ(parent_folder("/a/b c"), "/a");
}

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
