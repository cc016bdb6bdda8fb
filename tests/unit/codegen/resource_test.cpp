// Compiles the generated resource script with the MinGW resource compiler and
// reads the fields back from the binary, as Windows would find them.
#include "codegen_common.hpp"
#include "icon_decoder.hpp"
#include "imaging/byte_view.hpp"
#include "imaging/png_decoder.hpp"
#include "res_reader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace quorvanta::testing;
using quorvanta::codegen::read_file;

namespace {

// These are the standard Windows type numbers RT_ICON, RT_GROUP_ICON, RT_VERSION and RT_MANIFEST.
// The .res reader keeps numeric types only, so entries are looked up by number.
constexpr std::uint16_t rt_icon = 3, rt_group_icon = 14, rt_version = 16, rt_manifest = 24;

// Compiling starts external processes, so it happens once for the suite and the results stay in
// static members that the tests share. SetUp then stops a test when the .res build or its parsing
// failed, so the test bodies can rely on entries_ being filled.
class CompiledResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes running at the same time in separate directories;
        // TearDownTestSuite deletes the whole directory, so a shared one would vanish under
        // another run.
        dir_ = fs::path(::testing::TempDir()) / fmt::format("resources-{}", ::getpid());
        fs::create_directories(dir_);
        const std::string rc = QUORVANTA_GENERATED_DIR "/quorvanta.rc";
        // windres preprocesses with the target's gcc by default; the host's cpp does the same job.
        for (const char* format : {"res", "coff"}) {
            // The res output is the one that is parsed below. The coff output is an object file
            // for the linker, and just its exit status is tested.
            const auto out = dir_ / fmt::format("quorvanta.{}", format);
            const auto cmd = fmt::format("x86_64-w64-mingw32-windres --preprocessor=cpp -i '{}' -O {} -o '{}' 2>'{}'",
                                         rc, format, out.string(), (dir_ / "windres.err").string());
            // std::system gives a wait status, not a plain exit code, but zero still means the
            // command ran and succeeded. A missing windres also gives a non-zero value, because
            // the shell itself then exits with an error.
            status_[format] = std::system(cmd.c_str());
        }
        auto bytes = read_file(dir_ / "quorvanta.res");
        // Nothing is asserted here: an unreadable or malformed file leaves entries_ empty, and
        // SetUp turns that into a failure of each test.
        if (bytes) entries_ = read_res(*bytes).value_or(std::vector<ResEntry>{});
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override {
        // The status comes first so that a failed compile is not reported as a parse failure. The
        // key must match a format string from the loop above, since operator[] inserts 0 for an
        // unknown key, and 0 reads as success.
        ASSERT_EQ(status_["res"], 0) << read_file(dir_ / "windres.err").value_or("");
        ASSERT_FALSE(entries_.empty()) << "the .res file did not parse";
    }

    // Returns the first match and ignores the language. The pointer leads into entries_, which
    // does not change once the suite is set up, so it stays valid for the whole test.
    static const ResEntry* find(std::uint16_t type, std::uint16_t id) {
        for (const auto& e : entries_)
            if (e.type == type && e.id == id) return &e;
        return nullptr;
    }

    static inline fs::path dir_;
    static inline std::map<std::string, int> status_;
    static inline std::vector<ResEntry> entries_;
};

TEST_F(CompiledResources, CompilesToAnObjectForLinking) { EXPECT_EQ(status_["coff"], 0); }

TEST_F(CompiledResources, OnlyTheExpectedResourcesAllInUsEnglish) {
    // Comparing whole maps also catches unwanted resources: an unexpected type adds a key, which
    // makes the maps unequal.
    std::map<std::uint16_t, int> count;
    for (const auto& e : entries_) {
        ++count[e.type];
        // A language id holds the sublanguage above the low ten bits: US English is (1 << 10) | 9
        // = 1033.
        EXPECT_EQ(e.language, 1033) << "type " << e.type << " id " << e.id;
    }
    const std::map<std::uint16_t, int> expected{{rt_icon, 6}, {rt_group_icon, 1}, {rt_version, 1}, {rt_manifest, 1}};
    EXPECT_EQ(count, expected);
}

TEST_F(CompiledResources, IconGroupHoldsSixPngImagesInOrder) {
    const ResEntry* group = find(rt_group_icon, 32512);
    ASSERT_NE(group, nullptr);
    const std::string& g = group->data;
    ASSERT_GE(g.size(), 6u);
    EXPECT_EQ(le16(g, 0), 0);
    EXPECT_EQ(le16(g, 2), 1);
    ASSERT_EQ(le16(g, 4), 6);
    ASSERT_EQ(g.size(), 6u + 6 * 14);
    const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = 6 + 14 * i;
        const std::uint32_t w = static_cast<std::uint8_t>(g[at]) ? static_cast<std::uint8_t>(g[at]) : 256;
        const std::uint32_t h = static_cast<std::uint8_t>(g[at + 1]) ? static_cast<std::uint8_t>(g[at + 1]) : 256;
        EXPECT_EQ(w, sizes[i]) << "image " << i;
        EXPECT_EQ(h, sizes[i]) << "image " << i;
        EXPECT_EQ(le16(g, at + 4), 1) << "planes, image " << i;
        EXPECT_EQ(le16(g, at + 6), 32) << "bits per pixel, image " << i;
        const ResEntry* icon = find(rt_icon, le16(g, at + 12));
        ASSERT_NE(icon, nullptr) << "image " << i;
        EXPECT_EQ(icon->data.size(), le32(g, at + 8));
        ASSERT_TRUE(icon->data.starts_with("\x89PNG\r\n\x1a\n")) << "image " << i << " is not a PNG";
        const auto decoded = quorvanta::imaging::decode_png(quorvanta::imaging::byte_view(icon->data));
        ASSERT_TRUE(decoded.has_value()) << decoded.error();
        EXPECT_EQ(decoded->width, sizes[i]);
        if (i == 0) {
            // The first image is the default window icon.
            const auto window_icon = quorvanta::imaging::decode_png(
                quorvanta::imaging::byte_view(read_file(QUORVANTA_SOURCE_DIR "/shell/icons/32x32.png").value_or("")));
            ASSERT_TRUE(window_icon.has_value());
            EXPECT_EQ(decoded->rgba, window_icon->rgba);
        }
    }
}

TEST_F(CompiledResources, VersionInformation) {
    const ResEntry* version = find(rt_version, 1);
    ASSERT_NE(version, nullptr);
    const auto root = read_version_info(version->data);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->key, "VS_VERSION_INFO");
    const std::string& fixed = root->value;
    // The fixed part is a VS_FIXEDFILEINFO, thirteen 32-bit words, and 13 * 4 = 52. The offsets
    // below count from its start.
    ASSERT_EQ(fixed.size(), 52u);
    EXPECT_EQ(le32(fixed, 0), 0xFEEF04BDu);
    // A version takes two words with the earlier number in the high half: 0.1 becomes (0 << 16) |
    // 1 = 1, and the .0.0 that follows becomes 0.
    EXPECT_EQ(le32(fixed, 8), 0x00000001u) << "file version 0.1";
    EXPECT_EQ(le32(fixed, 12), 0x00000000u) << "file version .0.0";
    EXPECT_EQ(le32(fixed, 16), 0x00000001u) << "product version 0.1";
    EXPECT_EQ(le32(fixed, 20), 0x00000000u) << "product version .0.0";
    EXPECT_EQ(le32(fixed, 24), 0x3fu) << "flags mask";
    EXPECT_EQ(le32(fixed, 28), 0u) << "flags";
    EXPECT_EQ(le32(fixed, 32), 0x40004u) << "operating system";
    EXPECT_EQ(le32(fixed, 36), 1u) << "file type";
    EXPECT_EQ(le32(fixed, 40), 0u) << "file subtype";

    const VersionNode* strings = root->child("StringFileInfo");
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionNode& table = strings->children[0];
    // The key is the language and then the code page, in hex: 0000 and 04b0, which is 1200 or
    // UTF-16. It has to agree with the Translation value checked below.
    EXPECT_EQ(table.key, "000004b0");
    const std::vector<std::pair<std::string, std::string>> expected{{"CompanyName", "kemra"},
                                                                    {"FileDescription", "quorvanta"},
                                                                    {"FileVersion", "0.1.0"},
                                                                    {"ProductName", "quorvanta"},
                                                                    {"ProductVersion", "0.1.0"}};
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& v : table.children) found.emplace_back(v.key, v.value);
    // Pairs in a vector make the order count, and an extra or missing string fails too.
    EXPECT_EQ(found, expected);

    const VersionNode* vars = root->child("VarFileInfo");
    ASSERT_NE(vars, nullptr);
    const VersionNode* translation = vars->child("Translation");
    ASSERT_NE(translation, nullptr);
    // The explicit length is needed because the value starts with zero bytes, which would
    // otherwise end the string at once. Read as little-endian words, the bytes are 0x0000 and
    // 0x04b0.
    EXPECT_EQ(translation->value, std::string("\x00\x00\xb0\x04", 4)) << "language 0, code page 1200";
}

TEST_F(CompiledResources, ManifestHasOnlyTheCommonControlsDependency) {
    const ResEntry* manifest = find(rt_manifest, 1);
    ASSERT_NE(manifest, nullptr);
    const std::string& m = manifest->data;
    // Counts plain text matches without parsing the XML, so a change of quotes or spacing in the
    // manifest can fail the test although the meaning is the same.
    const auto count = [&](std::string_view needle) {
        std::size_t n = 0;
        for (auto at = m.find(needle); at != std::string::npos; at = m.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("<dependency>"), 1u);
    EXPECT_EQ(count("<assemblyIdentity"), 1u);
    EXPECT_EQ(count(R"(name="Microsoft.Windows.Common-Controls")"), 1u);
    EXPECT_EQ(count(R"(version="6.0.0.0")"), 1u);
    EXPECT_EQ(count(R"(processorArchitecture="*")"), 1u);
    EXPECT_EQ(count(R"(language="*")"), 1u);
    EXPECT_EQ(count("dpiAware"), 0u);
    EXPECT_EQ(count("requestedExecutionLevel"), 0u);
    EXPECT_EQ(count("<trustInfo"), 0u);
}

}  // namespace
