#include "assets/local_origin.hpp"

#include "assets/asset_lookup.hpp"
#include "context/generated_parts.hpp"
#include "test_store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quorvanta::assets {
namespace {

using testing::Files;
using testing::TestStore;
using testing::text_of;

// The keys must equal those of the generated store, because requests() is run against both. The
// contents may differ, since each store is compared with its own bytes.
const std::map<std::string, std::string> start_page_files{
    {"/index.html", "<!doctype html>\r\n<html lang=\"en\"><head><title>t</title></head></html>\r\n"},
    {"/main.js", "const { callCommand } = window.__SHELL__.core;\r\n"},
    {"/styles.css", ".logo.vanilla:hover {\r\n  filter: none;\r\n}\r\n"},
    {"/assets/framework.svg", "<svg width=\"206\" height=\"231\" viewBox=\"0 0 206 231\" fill=\"none\"></svg>\r\n"},
    {"/assets/javascript.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 256 256\"></svg>\r\n"},
};

// The origin given here is what comes back in Access-Control-Allow-Origin. With the rest left
// empty, no Content-Security-Policy is sent, which expect_served checks.
LocalOriginSettings plain_settings() { return {"https://app.quorvanta.example", {}, {}}; }

struct Request {
    std::string name;
    std::string url;           // as the page addressed it
    std::string served_key;    // whose bytes come back
    std::string content_type;
};

// GoogleTest prints a parameter through this operator; the cut at 80 characters keeps the
// 8192-letter path out of the output.
std::ostream& operator<<(std::ostream& os, const Request& r) { return os << r.url.substr(0, 80); }

const std::string o = "http://shell.localhost";

// A path that names no file is still answered with the start page and status 200. Keys are
// case-sensitive, so "/Main.js" finds nothing and gets HTML, typed by its bytes and not by the
// ".js" asked for. Percent escapes are decoded before lookup: "%61ssets" becomes "assets" and
// "%5C" acts as a separator. Empty and "." segments vanish, but ".." is kept as an ordinary name,
// so "/assets/../main.js" does not reach "/main.js".
std::vector<Request> requests() {
    return {
        {"root", o + "/", "/index.html", "text/html"},
        {"bare_origin", o, "/index.html", "text/html"},
        {"https_form", "https://shell.localhost/", "/index.html", "text/html"},
        {"index_by_name", o + "/index.html", "/index.html", "text/html"},
        {"index_without_extension", o + "/index", "/index.html", "text/html"},
        {"query_and_fragment", o + "/main.js?v=2#top", "/main.js", "text/javascript"},
        {"fragment_with_question_mark", o + "/main.js#a?b", "/main.js", "text/javascript"},
        {"style_sheet", o + "/styles.css", "/styles.css", "text/css"},
        {"image", o + "/assets/framework.svg", "/assets/framework.svg", "image/svg+xml"},
        {"folder_with_slash", o + "/assets/", "/index.html", "text/html"},
        {"wrong_case_sniffed_not_guessed", o + "/Main.js", "/index.html", "text/html"},
        {"percent_encoded_letter", o + "/%61ssets/javascript.svg", "/assets/javascript.svg", "image/svg+xml"},
        {"trailing_slash_on_file", o + "/assets/javascript.svg/", "/assets/javascript.svg", "image/svg+xml"},
        {"no_extension_falls_back", o + "/styles", "/index.html", "text/html"},
        {"backslash_separates", o + "/assets\\javascript.svg", "/assets/javascript.svg", "image/svg+xml"},
        {"encoded_backslash_separates", o + "/assets%5Cjavascript.svg", "/assets/javascript.svg", "image/svg+xml"},
        {"double_slash", o + "/assets//javascript.svg", "/assets/javascript.svg", "image/svg+xml"},
        {"dot_segment", o + "/assets/./javascript.svg", "/assets/javascript.svg", "image/svg+xml"},
        {"leading_dot_segment", o + "/./main.js", "/main.js", "text/javascript"},
        {"dot_dot_is_literal", o + "/assets/../main.js", "/index.html", "text/html"},
        {"encoded_dot_dot_is_literal", o + "/%2e%2e/main.js", "/index.html", "text/html"},
        {"encoded_nul", o + "/main.js%00", "/index.html", "text/html"},
        {"invalid_utf8", o + "/%ff%fe.js", "/index.html", "text/html"},
        {"nested_unknown_style_sheet", o + "/x/styles.css", "/index.html", "text/html"},
        {"nested_unknown_path", o + "/x/y", "/index.html", "text/html"},
        {"long_path", o + "/" + std::string(8192, 'a'), "/index.html", "text/html"},
        {"canonical_form", "shell://localhost/main.js", "/main.js", "text/javascript"},
        {"foreign_host_is_no_path", "http://shell.localhost.example/main.js", "/index.html", "text/html"},
    };
}

class LocalOriginRequest : public ::testing::TestWithParam<Request> {};

void expect_served(const AssetStore& store, const Request& request) {
    auto settings = plain_settings();
    auto response = serve_local_request(store, settings, canonical_local_url(request.url));
    ASSERT_EQ(response.status, 200) << text_of(response.body);
    EXPECT_EQ(response.headers.get("Content-Type"), request.content_type);
    EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), "https://app.quorvanta.example");
    EXPECT_FALSE(response.headers.contains("Content-Security-Policy"));
    // The served key must exist, as the result of get is dereferenced. Equality holds for HTML too
    // only while the stored page is valid UTF-8, because HTML is repaired on the way out.
    EXPECT_EQ(response.body, *store.get(request.served_key));
}

TEST_P(LocalOriginRequest, ServesTheTestStore) {
    TestStore store(start_page_files);
    expect_served(*store, GetParam());
}

TEST_P(LocalOriginRequest, ServesTheGeneratedStore) {
    auto store = generated::asset_store();
    expect_served(*store, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, LocalOriginRequest, ::testing::ValuesIn(requests()),
                         [](const auto& info) { return info.param.name; });

struct Fallback {
    std::string name;
    std::string path;
    std::string served_key;
};

class FallbackOrder : public ::testing::TestWithParam<Fallback> {};

TEST_P(FallbackOrder, TriesPathThenHtmlThenFolderIndexThenStartPage) {
    // "/both" exists in all three forms, so the exact key must win. "/twice.html" has no exact key
    // but has both later forms, which shows that appending ".html" is tried before "/index.html".
    TestStore store(Files{{"/index.html", "start"},
                     {"/about.html", "about"},
                     {"/guide/index.html", "guide"},
                     {"/both", "plain"},
                     {"/both.html", "html"},
                     {"/both/index.html", "folder"},
                     {"/twice.html/index.html", "inner"},
                     {"/twice.html.html", "outer"}});
    auto found = look_up_asset(*store, GetParam().path);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, GetParam().served_key);
}

INSTANTIATE_TEST_SUITE_P(Table, FallbackOrder,
                         ::testing::Values(Fallback{"exact_first", "/both", "/both"},
                                           Fallback{"html_next", "/about", "/about.html"},
                                           Fallback{"folder_index_next", "/guide", "/guide/index.html"},
                                           Fallback{"folder_index_with_slash", "/guide/", "/guide/index.html"},
                                           Fallback{"html_before_folder", "/twice.html", "/twice.html.html"},
                                           Fallback{"start_page_last", "/nowhere", "/index.html"}),
                         [](const auto& info) { return info.param.name; });

TEST(LocalOrigin, TypeFollowsRequestedPathNotFoundKey) {
    // A fallback to the start page would be typed text/html, so the expected JSON type also shows
    // that the ".html" step found the file.
    TestStore store(Files{{"/index.html", "<!doctype html><p>x</p>"}, {"/data.json.html", "{\"not\": \"html\"}"}});
    // Found as /data.json.html, but its bytes do not sniff, so the requested
    // path's extension decides.
    auto response = serve_local_request(*store, plain_settings(), "shell://localhost/data.json");
    EXPECT_EQ(response.headers.get("Content-Type"), "application/json");
}

TEST(LocalOrigin, HtmlIsServedAsLossyUtf8) {
    TestStore store(Files{{"/index.html", "<p>caf\xc3\xa9 \xff</p>"}});
    auto response = serve_local_request(*store, plain_settings(), "shell://localhost/");
    // The valid two-byte letter stays as it is, and the stray 0xff becomes the three bytes of
    // U+FFFD, the replacement character.
    EXPECT_EQ(text_of(response.body), "<p>caf\xc3\xa9 \xef\xbf\xbd</p>");
}

TEST(LocalOrigin, OtherFilesAreServedByteForByte) {
    // The lengths are given because the second piece starts with a NUL, at which a plain C string
    // would end. The 0xff and 0xfe bytes are not valid UTF-8 and would be altered if the file were
    // treated as text.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\xff\xfe", 3);
    TestStore store(Files{{"/index.html", "x"}, {"/logo.png", png}});
    auto response = serve_local_request(*store, plain_settings(), "shell://localhost/logo.png");
    EXPECT_EQ(text_of(response.body), png);
    EXPECT_EQ(response.headers.get("Content-Type"), "image/png");
}

TEST(LocalOrigin, MissingStartPageIs500WithNormalisedPath) {
    TestStore store(Files{{"/main.js", "x"}});
    struct Case {
        std::string url, message;
    };
    // The message shows the path after clean-up: "/a%20b/c/?q" loses its query and outer slashes
    // and is decoded to "a b/c". Only one leading slash is removed, so "//x" is reported as "/x".
    // An empty path is reported as index.html.
    for (const auto& c : std::vector<Case>{{"shell://localhost/", "asset not found: index.html"},
                                           {"shell://localhost", "asset not found: index.html"},
                                           {"shell://localhost/a%20b/c/?q", "asset not found: a b/c"},
                                           {"shell://localhost//x", "asset not found: /x"}}) {
        auto response = serve_local_request(*store, plain_settings(), c.url);
        EXPECT_EQ(response.status, 500) << c.url;
        EXPECT_EQ(response.headers.get("Content-Type"), "text/plain");
        // The failure carries the origin header too; without it a browser would keep the response
        // from a page of another origin.
        EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), "https://app.quorvanta.example");
        EXPECT_EQ(text_of(response.body), c.message);
    }
}

TEST(LocalOrigin, UndecodableFileFallsBackToStartPage) {
    // The second argument puts raw stored bytes under a key. These cannot be decoded, so the key
    // exists but yields no file, and the lookup goes on to the start page.
    TestStore store(Files{{"/index.html", "<!doctype html>"}}, {{"/main.js", {0xde, 0xad}}});
    auto response = serve_local_request(*store, plain_settings(), "shell://localhost/main.js");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(text_of(response.body), "<!doctype html>");
}

TEST(LocalOrigin, ExtraHeadersComeFirstAndTheWindowOriginWins) {
    TestStore store(start_page_files);
    auto settings = plain_settings();
    // The configured "*" clashes on purpose with the header the server sets itself. The window's
    // origin must replace it, since browsers reject a response with two values for this header.
    settings.security.headers = {{"Cross-Origin-Opener-Policy", "same-origin"},
                                 {"Access-Control-Allow-Origin", "*"}};
    // One address is found directly and the other falls back to the start page, so both routes
    // must apply the headers alike.
    for (std::string url : {"shell://localhost/main.js", "shell://localhost/missing"}) {
        auto response = serve_local_request(*store, settings, url);
        ASSERT_GE(response.headers.size(), 3u);
        EXPECT_EQ(response.headers.list()[0], (std::pair<std::string, std::string>{"Cross-Origin-Opener-Policy",
                                                                                   "same-origin"}));
        EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), "https://app.quorvanta.example");
        int origin_headers = 0;
        // Reading the header by name shows one value only, so the list is counted to catch a
        // second.
        for (const auto& [name, value] : response.headers)
            origin_headers += casement::header_name_equals(name, "Access-Control-Allow-Origin");
        EXPECT_EQ(origin_headers, 1);
    }
}

// The page a request comes from; the local origin answers without asking it anything.
class SilentPage final : public casement::WebView {
public:
    SilentPage() : casement::WebView(NoLoop{}, "main", "main") {}

protected:
    void evaluate_impl(std::string, std::function<void(casement::Result<std::string>)>) override {}
    bool holds_document_impl(const casement::MessageSender&) const override { return true; }
    std::optional<casement::MessageSender> top_document_impl() const override { return std::nullopt; }
    void evaluate_in_impl(const casement::MessageSender&, std::string,
                          std::function<void(casement::Result<std::string>)>) override {}
    void navigate_impl(std::string) override {}
};

TEST(LocalOrigin, HandlerAnswersOnceThroughTheResponder) {
    TestStore store(start_page_files);
    auto handler = make_local_origin_handler(store.shared(), plain_settings());
    std::vector<casement::SchemeResponse> answers;
    auto page = std::make_shared<SilentPage>();
    // The request uses the page's own form of the address, so the handler has to do the conversion
    // that expect_served does by hand.
    handler(*page, {"GET", "http://shell.localhost/styles.css?x", {}, {}},
            casement::SchemeResponder([&](casement::SchemeOutcome outcome) {
                // std::get throws if the outcome holds something other than a response, so a
                // different outcome fails the test.
                answers.push_back(std::get<casement::SchemeResponse>(std::move(outcome)));
            }));
    // The count is taken right after the call, so the answer must come before the handler returns,
    // and only once.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].headers.get("Content-Type"), "text/css");
}

struct CanonicalCase {
    std::string page_url, canonical;
};

// Scheme and host are compared without regard to case, while the path keeps its own: "/Main.js"
// stays as written. A port is dropped. The host must end after "localhost", so
// "shell.localhostile" is left alone, as is "ipc.localhost", which belongs to another scheme.
TEST(LocalOrigin, CanonicalUrl) {
    for (const auto& c : std::vector<CanonicalCase>{
             {"http://shell.localhost/a/b?c#d", "shell://localhost/a/b?c#d"},
             {"https://shell.localhost/", "shell://localhost/"},
             {"http://shell.localhost", "shell://localhost"},
             {"http://shell.localhost?x", "shell://localhost?x"},
             {"HTTP://SHELL.LOCALHOST/Main.js", "shell://localhost/Main.js"},
             {"http://shell.localhost:8080/a", "shell://localhost/a"},
             {"http://shell.localhostile/a", "http://shell.localhostile/a"},
             {"http://ipc.localhost/a", "http://ipc.localhost/a"},
         })
        EXPECT_EQ(canonical_local_url(c.page_url), c.canonical) << c.page_url;
}

// The shipped store, straight from the generator.
std::string read(const std::string& path) {
    // Binary mode keeps the line endings, which text mode would change on Windows. A file that
    // cannot be opened reads as an empty string and so differs from any asset with content.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(GeneratedStore, HoldsExactlyTheStartPageFiles) {
    auto store = generated::asset_store();
    // The order counts as well as the names, since the keys are compared as a list. Adding or
    // removing a web file means changing this list and the request table's test store.
    EXPECT_EQ(store->keys(), (std::vector<std::string_view>{"/assets/framework.svg", "/assets/javascript.svg",
                                                            "/index.html", "/main.js", "/styles.css"}));
    store->for_each([](std::string_view key, const Bytes& bytes) {
        // Keys start with a slash, so they are appended to the directory as they are.
        EXPECT_EQ(text_of(bytes), read(std::string(QUORVANTA_WEB_DIR) + std::string(key))) << key;
    });
}

}  // namespace
}  // namespace quorvanta::assets
