/*
 * Exercises the runtime store of compressed files: lookup by exact key, decoding on each call,
 * iteration and script hashes for a page. TestStore compresses the readable files it is given and
 * can also take raw streams stored as they are, which is how undecodable entries get in. Such an
 * entry has to behave like a missing one.
 */
#include "assets/asset_store.hpp"

#include "test_store.hpp"

#include <gtest/gtest.h>

namespace quorvanta::assets {
namespace {

using testing::compress;
using testing::Files;
using testing::TestStore;
using testing::text_of;

TEST(AssetStore, DecodesEachEntryWhateverOrderTheyCameIn) {
    auto z = compress("last"), a = compress("first"), m = compress(std::string(100000, 'm'));
    // The entries arrive as z, a, m, while keys() below lists them sorted.
    AssetStore store({{"/z.txt", z}, {"/a.txt", a}, {"/m/big.txt", m}}, {}, {});

    EXPECT_EQ(text_of(*store.get("/a.txt")), "first");
    EXPECT_EQ(text_of(*store.get("/z.txt")), "last");
    // Far more output than the compressed size: the buffer has to grow.
    EXPECT_EQ(text_of(*store.get("/m/big.txt")), std::string(100000, 'm'));
    EXPECT_EQ(store.keys(), (std::vector<std::string_view>{"/a.txt", "/m/big.txt", "/z.txt"}));
}

TEST(AssetStore, MissingKeysAreAbsentAndCompareExactly) {
    // The store does no path clean-up: case, the leading slash and a trailing slash all matter.
    TestStore store(Files{{"/main.js", "x"}});
    EXPECT_FALSE(store->get("/Main.js"));
    EXPECT_FALSE(store->get("main.js"));
    EXPECT_FALSE(store->get("/main.js/"));
    EXPECT_FALSE(store->get(""));
}

TEST(AssetStore, EveryCallDecodesAFreshCopy) {
    TestStore store(Files{{"/a", "abc"}});
    auto first = *store->get("/a");
    // Changing the returned bytes must not reach what the next get returns.
    first[0] = 'X';
    EXPECT_EQ(text_of(*store->get("/a")), "abc");
}

TEST(AssetStore, EmptyFileRoundTrips) {
    TestStore store(Files{{"/empty", ""}});
    auto bytes = store->get("/empty");
    // A file of zero bytes is present, unlike a missing one; callers must test the optional, not
    // the size.
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());
}

struct BrokenStream {
    const char* name;
    std::vector<std::uint8_t> stream;
};

class UndecodableEntry : public ::testing::TestWithParam<BrokenStream> {};

TEST_P(UndecodableEntry, IsAbsentAndSkippedWhenIterating) {
    TestStore store(Files{{"/good", "fine"}}, {{"/bad", GetParam().stream}});
    EXPECT_FALSE(store->get("/bad"));
    std::vector<std::string> seen;
    // One bad entry is passed over without ending the iteration.
    store->for_each([&](std::string_view key, const Bytes& bytes) { seen.push_back(std::string(key) + "=" + text_of(bytes)); });
    EXPECT_EQ(seen, std::vector<std::string>{"/good=fine"});
}

std::vector<std::uint8_t> truncated() {
    auto s = compress(std::string(5000, 'q') + "tail");
    // Half of a valid stream makes the decoder run out of input before the end.
    s.resize(s.size() / 2);
    return s;
}

std::vector<std::uint8_t> with_trailing_bytes() {
    auto s = compress("whole");
    // The stream is complete before this byte, so success requires that the input is used up as
    // well as that the decoder finishes.
    s.push_back(0x42);
    return s;
}

INSTANTIATE_TEST_SUITE_P(Streams, UndecodableEntry,
                         ::testing::Values(BrokenStream{"empty", {}}, BrokenStream{"garbage", {0xff, 0xff, 0xff, 0xff}},
                                           BrokenStream{"truncated", truncated()},
                                           BrokenStream{"trailing_bytes", with_trailing_bytes()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Global hashes come first in their given order, then those of the page asked for. The hash of
// /other.html must not show up for /index.html, and an unknown page gets just the global ones.
TEST(AssetStore, CspHashesAreGlobalThenThatFilesInline) {
    TestStore store(Files{{"/index.html", ""}, {"/other.html", ""}}, {}, {"'sha256-g1'", "'sha256-g2'"},
                    {{"/index.html", {"'sha256-i1'"}}, {"/other.html", {"'sha256-o1'"}}});
    EXPECT_EQ(store->csp_hashes("/index.html"),
              (std::vector<std::string>{"'sha256-g1'", "'sha256-g2'", "'sha256-i1'"}));
    EXPECT_EQ(store->csp_hashes("/none.html"), (std::vector<std::string>{"'sha256-g1'", "'sha256-g2'"}));
}

}  // namespace
}  // namespace quorvanta::assets
