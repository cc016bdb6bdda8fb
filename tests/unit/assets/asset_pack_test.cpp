/*
 * Tests the build-time packer that turns a web folder into a C++ source file of compressed assets
 * and script hashes. The first tests take its text helpers alone: hashing, finding inline scripts
 * and inserting nonce placeholders. The PackFolder tests then run write_asset_data on a temporary
 * folder and search the generated source as text. The last two tie the packer to the runtime side,
 * through the decoder and through the store built into the program.
 */
#include "asset_pack.hpp"

#include "assets/asset_store.hpp"
#include "assets/csp_placeholders.hpp"
#include "context/generated_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>

namespace quorvanta::codegen {
namespace {

namespace fs = std::filesystem;

TEST(ScriptHash, IsSha256OfTheTextWithLfLineEndings) {
    // Reference values from `printf ... | openssl dgst -sha256 -binary | base64`.
    EXPECT_EQ(csp_script_hash("a\nb"), "'sha256-fhj3NzEbLcOy8mndeDlrA1HxT7Zu+oefdoyyMYGIPHg='");
    // Both spellings must give one hash, so a checkout with CRLF files and one with LF files
    // produce the same policy.
    EXPECT_EQ(csp_script_hash("a\r\nb"), csp_script_hash("a\nb"));
    EXPECT_EQ(csp_script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    // A lone CR is not a line ending to fold.
    EXPECT_NE(csp_script_hash("a\rb"), csp_script_hash("ab"));
}

struct InlineCase {
    // Becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    std::string html;
    std::vector<std::string> scripts;
};

class InlineScripts : public ::testing::TestWithParam<InlineCase> {};

// The texts are compared in document order. An empty inline script still counts, giving one empty
// string, while a script with src gives nothing.
TEST_P(InlineScripts, AreFoundWithoutSrc) { EXPECT_EQ(inline_scripts(GetParam().html), GetParam().scripts); }

// Tag names match in either case, and the closing tag may hold a space. Only an attribute named
// src makes a script external, so data-x="src" does not. Scripts inside HTML comments are ignored,
// and a < or a tag within script text does not end it.
INSTANTIATE_TEST_SUITE_P(
    Table, InlineScripts,
    ::testing::Values(
        InlineCase{"none", "<p>hi</p>", {}},
        InlineCase{"external_skipped", "<script type=\"module\" src=\"/main.js\" defer></script>", {}},
        InlineCase{"inline", "<script>a()</script><SCRIPT type='module'>b()</SCRIPT >", {"a()", "b()"}},
        InlineCase{"src_in_text_not_attribute", "<script data-x=\"src\">c()</script>", {"c()"}},
        InlineCase{"markup_inside_script", "<script>if (a < b) x('<p>');</script>", {"if (a < b) x('<p>');"}},
        InlineCase{"commented_out", "<!-- <script>no()</script> --><script>yes()</script>", {"yes()"}},
        InlineCase{"similar_tags", "<scripts>x</scripts><style>y</style><noscript>z</noscript>", {}},
        InlineCase{"empty", "<script></script>", {""}}),
    [](const auto& info) { return info.param.name; });

// The attribute goes straight after the tag name, whose case is kept, and scripts and styles get
// different placeholders. A tag that already has a nonce is left as it was.
TEST(NoncePlaceholders, GoIntoScriptAndStyleTagsWithoutNonce) {
    const std::string s(assets::script_nonce_placeholder), t(assets::style_nonce_placeholder);
    EXPECT_EQ(add_nonce_placeholders("<script src=\"/a.js\"></script><STYLE>p{}</STYLE><script nonce=\"k\">x</script>"),
              "<script nonce=\"" + s + "\" src=\"/a.js\"></script><STYLE nonce=\"" + t +
                  "\">p{}</STYLE><script nonce=\"k\">x</script>");
    EXPECT_EQ(add_nonce_placeholders("<p>plain</p>"), "<p>plain</p>");
}

// Gives each test its own temporary folder. Sources go under web, outputs beside it, so an output
// file is not picked up as an asset.
class PackFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test processes running at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("asset_pack_test_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_ / "web" / "sub");
    }
    void TearDown() override { fs::remove_all(dir_); }
    // The parent folder must exist already; SetUp makes just web and web/sub. Binary mode keeps
    // \r\n exactly as given on every platform, which the hash checks rely on.
    void write(const fs::path& relative, const std::string& content) {
        std::ofstream(dir_ / "web" / relative, std::ios::binary) << content;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir_;
};

TEST_F(PackFolder, WritesSortedKeysHashesAndItsInputs) {
    write("index.html", "<!doctype html>\r\n<script>boot()\r\n</script>\r\n");
    write("z.js", "z()\r\n");
    write("sub/a.mjs", "a()");
    write("sub/b.css", "b{}");
    Inputs inputs;
    // SetUp creates no out folder, so write_asset_data has to create it.
    auto out = dir_ / "out" / "asset_data.cpp";
    ASSERT_TRUE(write_asset_data(dir_ / "web", out, inputs));
    auto source = read(out);

    auto at = [&](std::string_view text) { return source.find(text); };
    ASSERT_NE(at("\"/index.html\""), std::string::npos);
    // Rising offsets in the source show the rows sorted by key, although the files were written in
    // another order, z.js before those in sub.
    EXPECT_LT(at("{\"/index.html\""), at("{\"/sub/a.mjs\""));
    EXPECT_LT(at("{\"/sub/a.mjs\""), at("{\"/sub/b.css\""));
    EXPECT_LT(at("{\"/sub/b.css\""), at("{\"/z.js\""));
    // Global hashes follow key order; the inline one belongs to the page.
    EXPECT_LT(at(csp_script_hash("a()")), at(csp_script_hash("z()\n")));
    // The page holds boot() followed by \r\n, yet the hash is that of the text with \n.
    EXPECT_NE(at(csp_script_hash("boot()\n")), std::string::npos);
    EXPECT_EQ(at(csp_script_hash("b{}")), std::string::npos);
    EXPECT_EQ(source.find("\"/out"), std::string::npos);

    // Inputs are recorded as absolute paths. The folders themselves are listed as well as the
    // files in them.
    auto has = [&](const fs::path& p) {
        return std::ranges::find(inputs.files, fs::absolute(p)) != inputs.files.end();
    };
    EXPECT_TRUE(has(dir_ / "web"));
    EXPECT_TRUE(has(dir_ / "web" / "sub"));
    EXPECT_TRUE(has(dir_ / "web" / "sub" / "b.css"));
    EXPECT_TRUE(has(dir_ / "web" / "index.html"));

    // The same folder gives the same output.
    Inputs again;
    // A different output path shows that the path does not leak into the generated text.
    auto second = dir_ / "out" / "again.cpp";
    ASSERT_TRUE(write_asset_data(dir_ / "web", second, again));
    EXPECT_EQ(read(second), source);
}

TEST_F(PackFolder, NoncePlaceholdersArePackedWhenAsked) {
    write("index.html", "<script>x()</script>");
    Inputs inputs;
    auto out = dir_ / "asset_data.cpp";
    ASSERT_TRUE(write_asset_data(dir_ / "web", out, inputs, AssetPackOptions{.nonce_placeholders = true}));
    // The text is stored compressed, so look for its hash: unchanged by the attribute.
    EXPECT_NE(read(out).find(csp_script_hash("x()")), std::string::npos);
}

TEST_F(PackFolder, MissingFolderFailsTheBuild) {
    Inputs inputs;
    auto result = write_asset_data(dir_ / "absent", dir_ / "asset_data.cpp", inputs);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().to_string().find("absent"), std::string::npos);
    // A failed run must leave no output file that a later build step could take for a good one.
    EXPECT_FALSE(fs::exists(dir_ / "asset_data.cpp"));
}

TEST(BrotliCompress, RoundTripsThroughTheRuntimeDecoder) {
    std::string bytes;
    // The fixed seed gives the same bytes on each run.
    std::mt19937 random(7);
    // About one byte in seven is random; the rest follow a 13-letter cycle, so i = 13 gives 'a'
    // again. The input thus mixes compressible and incompressible stretches.
    for (int i = 0; i < 50000; ++i) bytes += static_cast<char>(random() % 7 == 0 ? random() : 'a' + i % 13);
    auto packed = brotli_compress(bytes);
    auto unpacked = assets::brotli_decode(packed);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(std::string(unpacked->begin(), unpacked->end()), bytes);
}

// The shipped start page as the build packed it: the generator's hash of main.js.
TEST(GeneratedStore, CarriesTheScriptHashOfMainJsOnly) {
    std::ifstream in(std::string(QUORVANTA_WEB_DIR) + "/main.js", std::ios::binary);
    std::ostringstream main_js;
    main_js << in.rdbuf();
    ASSERT_NE(main_js.str().find("\r\n"), std::string::npos);  // hashed as LF text all the same
    // The whole list must be this single hash, so an inline script added to the start page would
    // fail here.
    EXPECT_EQ(generated::asset_store()->csp_hashes("/index.html"),
              std::vector<std::string>{csp_script_hash(main_js.str())});
}

}  // namespace
}  // namespace quorvanta::codegen
