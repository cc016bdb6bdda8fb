// Pure pieces of the Chromium backend and the Linux OS side: command line,
// request mapping, texts.
#include "chromium/cdp/events.hpp"
#include "chromium/cdp/fetch.hpp"
#include "chromium/engine_command_line.hpp"
#include "chromium/fetch_translation.hpp"
#include "chromium/missing_engine.hpp"
#include "chromium/page_scripts.hpp"
#include "chromium/profile_lock.hpp"
#include "os/file_uri.hpp"
#include "private_scheme.hpp"

#include <gtest/gtest.h>

namespace casement::chromium {
namespace {

// The configured switches plus the plumbing, and nothing else. A window is
// an X11 client with the given class; headless shows none, so neither applies.
TEST(EngineCommandLine, ConfiguredSwitchesPlusPlumbingOnly) {
    const std::vector<std::string> quiet{"--no-first-run", "--disable-background-networking",
                                         "--disable-component-update", "--disable-sync", "--test-type"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const struct {
        const char* name;
        EngineLaunch launch;
        std::vector<std::string> expected;
    } cases[] = {
        {"window with a class",
         {"/usr/lib/chromium/chromium", "/data/p", {"--enable-features=PasswordManager"}, false, false, false, "Quorvanta"},
         join({{"/usr/lib/chromium/chromium", "--remote-debugging-pipe", "--user-data-dir=/data/p"}, quiet,
               {"--ozone-platform=x11", "--class=Quorvanta", "--enable-features=PasswordManager",
                "--disable-blink-features=AutomationControlled", "--disable-features=MediaRouter",
                "--app=data:text/html,"}})},
        {"window without a class keeps the engine's",
         {"/c", std::nullopt, {}, false, false, false, std::nullopt},
         join({{"/c", "--remote-debugging-pipe"}, quiet,
               {"--ozone-platform=x11", "--disable-blink-features=AutomationControlled",
                "--disable-features=MediaRouter", "--app=data:text/html,"}})},
        // The engine reads the last of them only.
        {"configured features to disable join the engine's",
         {"/c", std::nullopt,
          {"--a", "--disable-features=X,Y", "--b", "--disable-features=Z", "--disable-features=",
           "--disable-blink-features=B"},
          false, false, false, std::nullopt},
         join({{"/c", "--remote-debugging-pipe"}, quiet,
               {"--ozone-platform=x11", "--a", "--disable-features=MediaRouter,X,Y,Z", "--b",
                "--disable-blink-features=AutomationControlled,B", "--app=data:text/html,"}})},
        {"headless, root and automation",
         {"/c", std::nullopt, {}, true, true, true, "Quorvanta"},
         join({{"/c", "--remote-debugging-pipe", "--remote-debugging-port=0"}, quiet,
               {"--no-sandbox", "--headless=new", "--disable-blink-features=AutomationControlled", "data:text/html,"}})},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_command_line(c.launch), c.expected) << c.name;
}

TEST(Base64, RoundTripsEveryLength) {
    Bytes bytes;
    // Encoding happens before the push, so the first pass covers empty input and the last covers
    // 299 bytes. This takes in all three remainders modulo 3, and so each padding form.
    for (int i = 0; i < 300; ++i) {
        auto encoded = base64_encode(bytes);
        EXPECT_EQ(encoded.size() % 4, 0u);
        EXPECT_EQ(base64_decode(encoded).value(), bytes);
        // The cast wraps modulo 256. As 37 is odd, the first 256 values are all different, so each
        // byte value gets encoded at some point.
        bytes.push_back(static_cast<std::uint8_t>(i * 37));
    }
    // The bits of 0x4D 0x61 regroup as 19, 22 and 4, which are T, W and E, with one pad to fill
    // the group of four.
    EXPECT_EQ(base64_encode({'M', 'a'}), "TWE=");
    // Padding may only end the input: here a digit follows it. The next input fails on a character
    // outside the alphabet.
    EXPECT_FALSE(base64_decode("TW=E"));
    EXPECT_FALSE(base64_decode("T*=="));
}

TEST(PrivateScheme, NameComesFromTheParsedHost) {
    struct Case {
        const char* url;
        std::optional<std::string> scheme;
        bool plain;
    };
    const Case cases[] = {
        {"http://ipc.localhost/greet", "ipc", true},
        {"https://shell.localhost/", "shell", true},
        {"http://ipc.localhost", "ipc", true},
        {"http://ipc.localhost?x", "ipc", true},
        {"HTTP://SHELL.LOCALHOST/", "shell", true},
        {"http://shell.localhost:80/", "shell", true},
        {"https://shell.localhost:443/", "shell", true},
        {"http://a@shell.localhost/x", "shell", false},
        {"http://a:b@ipc.localhost/", "ipc", false},
        {"http://shell.localhost./", "shell", false},
        {"http://shell.localhost:8080/", "shell", false},
        {"https://shell.localhost:80/", "shell", false},
        {"http://%73hell.localhost/", "shell", false},
        {"http://shell.localhost@evil.example/", std::nullopt, true},
        {"http://localhost/", std::nullopt, true},
        {"http://ipc.localhost.evil.com/", std::nullopt, true},
        {"ftp://ipc.localhost/", std::nullopt, true},
        {"http://example.com/ipc.localhost/", std::nullopt, true},
        {"https://example.com/?next=http://shell.localhost/", std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto address = private_address_of(c.url);
        EXPECT_EQ(address ? std::optional(address->scheme) : std::nullopt, c.scheme) << c.url;
        if (address) {
            EXPECT_EQ(address->plain, c.plain) << c.url;
        }
    }
}

TEST(PrivateScheme, PrivateHostsAreMadeUnresolvableBeforeAnyGivenRule) {
    const std::vector<std::string> names{"ipc", "shell"};
    const std::string ours = "--host-resolver-rules=MAP ipc.localhost ~NOTFOUND, MAP ipc.localhost. ~NOTFOUND, "
                             "MAP shell.localhost ~NOTFOUND, MAP shell.localhost. ~NOTFOUND";
    EXPECT_EQ(with_private_hosts_unresolvable({"--lang=de"}, names), (std::vector<std::string>{"--lang=de", ours}));
    EXPECT_EQ(with_private_hosts_unresolvable({"--host-resolver-rules=MAP * 127.0.0.1", "--x"}, names),
              (std::vector<std::string>{ours + ", MAP * 127.0.0.1", "--x"}));
    EXPECT_EQ(with_private_hosts_unresolvable({"--x"}, {}), std::vector<std::string>{"--x"});
}

TEST(FetchTranslation, RequestTakesBytesFromPostDataEntries) {
    auto params = nlohmann::json::parse(R"({"requestId":"r1","request":{
        "url":"http://ipc.localhost/cmd","method":"POST",
        "headers":{"Content-Type":"application/octet-stream","Bridge-Callback":"1"},
        "postData":"lossy","postDataEntries":[{"bytes":"AAH/"},{"bytes":"gA=="}]}})");
    auto paused = cdp::parse_event("Fetch.requestPaused", params);
    ASSERT_TRUE(paused);
    auto request = scheme_request_from_paused(std::get<cdp::fetch::RequestPaused>(*paused));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://ipc.localhost/cmd");
    EXPECT_EQ(request.headers.get("bridge-callback"), "1");
    EXPECT_EQ(request.body, (Bytes{0, 1, 255, 128}));
}

TEST(FetchTranslation, AnswerFulfilsOrFails) {
    // As the answers reach the engine.
    std::vector<nlohmann::json> sent;
    DevToolsConnection connection([&](std::string message) { sent.push_back(nlohmann::json::parse(message)); });
    cdp::fetch::answer(connection, "S", fetch_answer("r1", SchemeResponse{201, {{"A", "1"}, {"A", "2"}}, {'h', 'i'}}));
    cdp::fetch::answer(connection, "S", fetch_answer("r1", SchemeDrop{}));
    ASSERT_EQ(sent.size(), 2u);
    const auto& ok = sent[0];
    EXPECT_EQ(ok["method"], "Fetch.fulfillRequest");
    EXPECT_EQ(ok["params"]["responseCode"], 201);
    EXPECT_EQ(ok["params"]["body"], "aGk=");
    EXPECT_EQ(ok["params"]["responseHeaders"].size(), 2u);
    const auto& dropped = sent[1];
    EXPECT_EQ(dropped["method"], "Fetch.failRequest");
    EXPECT_EQ(dropped["params"], (nlohmann::json{{"requestId", "r1"}, {"errorReason", "Failed"}}));
}

TEST(ProfileLock, ParsesHostAndPid) {
    // The split is at the last hyphen, since host names may contain hyphens themselves.
    EXPECT_EQ(parse_lock_owner("my-host-1234")->host, "my-host");
    EXPECT_EQ(parse_lock_owner("my-host-1234")->pid, 1234);
    // In turn: empty, no hyphen, no host, no pid, trailing characters after the digits, and a pid
    // that is not positive.
    for (const char* bad : {"", "host", "-12", "host-", "host-12x", "host-0"}) EXPECT_FALSE(parse_lock_owner(bad)) << bad;
}

TEST(MissingEngine, ThreeParagraphsEndingInALineBreak) {
    EXPECT_EQ(missing_engine_text(),
              "Could not find the Chromium web engine.\n\n"
              "Make sure it is installed (sudo apt install chromium) or download it from "
              "https://www.chromium.org/getting-involved/download-chromium/\n\n"
              "You may have it installed on another user account, but it is not available for this one.\n");
    // An explicit path that does not exist gives an empty result, whether or not an engine is
    // installed elsewhere.
    EXPECT_FALSE(locate_engine(std::filesystem::path("/nonexistent/chromium")));
}

TEST(MissingEngine, DialogMarkupEscapesTheTextAndLinksTheAddress) {
    struct Case {
        std::string text, link, markup;
    };
    // The link is searched for in the raw text, then escaped both as the href and as the visible
    // text; searching after escaping would miss an address containing & or quotes. Each occurrence
    // is linked, and an empty or absent link leaves just the escaped text.
    const std::vector<Case> cases = {
        {"a<b>c&d\"e\"'f'", "", "a&lt;b&gt;c&amp;d&quot;e&quot;&apos;f&apos;"},
        {"<b>no link here</b>", "https://x.example/", "&lt;b&gt;no link here&lt;/b&gt;"},
        {"see https://x.example/?a=1&b=\"2\" & <more>", "https://x.example/?a=1&b=\"2\"",
         "see <a href=\"https://x.example/?a=1&amp;b=&quot;2&quot;\">https://x.example/?a=1&amp;b=&quot;2&quot;</a>"
         " &amp; &lt;more&gt;"},
        {"L, L.", "L", "<a href=\"L\">L</a>, <a href=\"L\">L</a>."},
    };
    for (const auto& c : cases) EXPECT_EQ(markup_with_link(c.text, c.link), c.markup) << c.text;
    // Ties the message to the download page constant: if the two addresses drifted apart, no link
    // would appear.
    EXPECT_EQ(markup_with_link(missing_engine_text(), engine_download_page),
              "Could not find the Chromium web engine.\n\n"
              "Make sure it is installed (sudo apt install chromium) or download it from "
              "<a href=\"https://www.chromium.org/getting-involved/download-chromium/\">"
              "https://www.chromium.org/getting-involved/download-chromium/</a>\n\n"
              "You may have it installed on another user account, but it is not available for this one.\n");
}

TEST(PageScripts, MainFrameScriptsAreGuarded) {
    EXPECT_EQ(wrap_for_frames({"a();", ScriptFrames::all_frames}), "a();");
    EXPECT_EQ(wrap_for_frames({"a();", ScriptFrames::main_frame_only}), "if (window === window.top) {\na();\n}\n");
    EngineOptions everything_on;
    everything_on.zoom_hotkeys_enabled = everything_on.devtools_enabled = everything_on.drop_to_page = true;
    everything_on.browser_windows_enabled = true;
    EXPECT_EQ(engine_settings_script(everything_on), "");
}

TEST(FileUri, EncodesEveryByteButUnreservedAndSlash) {
    // Encoding works on bytes, not characters: the two UTF-8 bytes of one letter become %C3%BC,
    // and 0xFF, which is not valid UTF-8, still passes through as %FF. A literal percent sign
    // becomes %25, so decoding restores the original path.
    const std::pair<const char*, const char*> cases[] = {
        {"/tmp/plain-name_1.txt~", "file:///tmp/plain-name_1.txt~"},
        {"/tmp/a b", "file:///tmp/a%20b"},
        {"/tmp/100%#?;", "file:///tmp/100%25%23%3F%3B"},
        {"/tmp/\xC3\xBC", "file:///tmp/%C3%BC"},
        {"/tmp/\xFF\n", "file:///tmp/%FF%0A"},
        {"/", "file:///"},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(os::file_uri(path), uri) << path;
}

}  // namespace
}  // namespace casement::chromium
