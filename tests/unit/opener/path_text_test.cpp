/*
 * Cuts path strings to their parent folder and groups them by it, with plain strings as input and
 * no files set up.
 */
#include "opener/lexical_path.hpp"
#include "opener/reveal.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorvanta::opener;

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
    // "/c" lies directly in the root, so its folder is "/", although the root itself has no parent
    // to be shown in.
    EXPECT_EQ((*groups)[2].folder, "/");
}

TEST(GroupByFolder, RootFailsWholeCall) {
    auto groups = group_by_folder({"/a/1", "/"});
    ASSERT_FALSE(groups.has_value());
    EXPECT_EQ(groups.error(), "Path doesn't have a parent: /");
}

}  // namespace
