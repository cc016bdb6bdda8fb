#include "opener_test_support.hpp"

#include <gmock/gmock.h>

namespace {

using namespace opener_test;
using testing::HasSubstr;
using testing::StartsWith;

using Calls = std::vector<std::vector<std::string>>;

class OpenerServiceTest : public testing::Test {
protected:
    StandIns standins;
    // Declared after standins on purpose: PATH is already replaced when the workers start, and on
    // destruction the workers are joined before PATH is restored and the folder is deleted.
    ServiceUnderTest opener;
};

TEST_F(OpenerServiceTest, NameAndLinkScript) {
    EXPECT_EQ(opener.service().name(), "opener");
    auto scripts = opener.service().init_scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].frames, casement::ScriptFrames::all_frames);
    EXPECT_THAT(scripts[0].source, HasSubstr("plugin:opener|open_url"));
    EXPECT_TRUE(ServiceUnderTest(false).service().init_scripts().empty());
}

TEST_F(OpenerServiceTest, UnknownCommandIsNotTaken) {
    quorvanta::bridge::CommandCall call;
    // Command names are matched by exact case. The call has no responder set, so the false return
    // value is the only way to turn it down.
    EXPECT_FALSE(opener.service().handle("open_URL", call, {}));
    EXPECT_FALSE(opener.service().handle("", call, {}));
}

TEST_F(OpenerServiceTest, OpenUrlHandsTheUrlUnchangedToTheDefaultHandler) {
    standins.install("xdg-open");
    // The escapes, query and fragment would expose any decoding or re-encoding on the way, such as
    // %20 becoming a space.
    const std::string url = "https://example.com/a%20b/c?q=1&r=%C3%BC#frag";
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", url}}, program_scopes())), "null");
    EXPECT_EQ(standins.calls(), (Calls{{"xdg-open", url}}));
}

TEST_F(OpenerServiceTest, NullWithIsNoProgram) {
    standins.install("xdg-open");
    // A JSON null counts as leaving `with` out. These scope entries name no app, so a real program
    // name here would be refused, as the named_program case below shows.
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", "mailto:a@b.c"}, {"with", nullptr}}, program_scopes())), "null");
    EXPECT_EQ(standins.calls(), (Calls{{"xdg-open", "mailto:a@b.c"}}));
}

// One row of the refusal table. `name` becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores; `error` leaves out the "error: " that outcome() puts in
// front.
struct RefusalCase {
    const char* name;
    Json args;
    const char* error;
};

class OpenUrlRefusalTest : public OpenerServiceTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(OpenUrlRefusalTest, RefusesWithTheExactTextAndOpensNothing) {
    // Both programs are installed so that an empty record means the call was refused, not that
    // there was nothing to run.
    standins.install("xdg-open");
    standins.install("firefox");
    EXPECT_EQ(outcome(opener.call("open_url", GetParam().args, program_scopes())),
              std::string("error: ") + GetParam().error);
    EXPECT_TRUE(standins.calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenUrlRefusalTest,
    testing::Values(
        RefusalCase{"capital_scheme", {{"url", "HTTPS://example.com/"}}, "Not allowed to open url HTTPS://example.com/"},
        RefusalCase{"file_url", {{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
        RefusalCase{"ftp_url", {{"url", "ftp://example.com/f"}}, "Not allowed to open url ftp://example.com/f"},
        RefusalCase{"named_program",
                    {{"url", "https://example.com/"}, {"with", "firefox"}},
                    "Not allowed to open url https://example.com/ with firefox"},
        RefusalCase{"in_app_browser",
                    {{"url", "https://example.com/"}, {"with", "inAppBrowser"}},
                    "Not allowed to open url https://example.com/ with inAppBrowser"},
        RefusalCase{"missing_url", Json::object(),
                    "invalid args `url` for command `open_url`: command open_url missing required key url"},
        RefusalCase{"numeric_url", {{"url", 5}},
                    "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string"},
        RefusalCase{"boolean_with",
                    {{"url", "https://example.com/"}, {"with", true}},
                    "invalid args `with` for command `open_url`: invalid type: boolean `true`, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenerServiceTest, OpenPathRefusedWithoutPathEntries) {
    standins.install("xdg-open");
    EXPECT_EQ(outcome(opener.call("open_path", {{"path", "/tmp"}}, program_scopes())),
              "error: Not allowed to open path /tmp");
    EXPECT_EQ(outcome(opener.call("open_path", {{"path", "/tmp"}, {"with", "vi"}}, program_scopes())),
              "error: Not allowed to open path /tmp with vi");
    // Arguments are checked before the scope: this call would be refused for its path scope too,
    // but the missing key is what gets reported.
    EXPECT_EQ(outcome(opener.call("open_path", {{"with", "vi"}}, program_scopes())),
              "error: invalid args `path` for command `open_path`: command open_path missing required key path");
    EXPECT_TRUE(standins.calls().empty());
}

TEST_F(OpenerServiceTest, BadScopeValueFailsTheCall) {
    CallScopes scopes = program_scopes();
    // The entry's url does not match the requested one and the allow list would let the call
    // through, so the failure comes from reading the numeric app. A malformed entry fails the call
    // instead of being skipped.
    scopes.global.deny.push_back(Json{{"url", "x"}, {"app", 1}});
    EXPECT_THAT(outcome(opener.call("open_url", {{"url", "https://example.com/"}}, scopes)),
                StartsWith("error: error deserializing scope: "));
}

// Builds a scope with a single global allow entry for paths. `app` goes in as given: null is
// enough for the default handler, as is true.
CallScopes path_scopes(const std::string& allowed, Json app) {
    CallScopes scopes;
    scopes.global.allow = {{{"path", allowed}, {"app", std::move(app)}}};
    return scopes;
}

TEST_F(OpenerServiceTest, OpenPathOpensTheCheckedNormalisedPath) {
    standins.install("xdg-open");
    auto scopes = path_scopes(standins.root().string() + "/*", nullptr);
    const std::string dir = standins.root().string();
    EXPECT_EQ(outcome(opener.call("open_path", {{"path", dir + "/./bin/../record.txt"}}, scopes)), "null");
    // A path that only looks inside the allowed folder is judged by where it leads.
    EXPECT_EQ(outcome(opener.call("open_path", {{"path", dir + "/../../etc/passwd"}}, scopes)),
              "error: Not allowed to open path " + dir + "/../../etc/passwd");
    // One entry for two calls: the refused path started nothing, and the opener got the normalised
    // text, while the refusal quotes the path as it was sent.
    EXPECT_EQ(standins.calls(), (Calls{{"xdg-open", dir + "/record.txt"}}));
}

TEST_F(OpenerServiceTest, NamedProgramGetsTheTargetAsItsOneArgument) {
    standins.install("my-viewer");
    standins.install("xdg-open");
    CallScopes scopes;
    // The first entry allows https URLs with my-viewer by name. The second has app set to true,
    // which lets a caller name a program of its choice for tel URLs.
    scopes.global.allow = {{{"url", "https://*"}, {"app", "my-viewer"}}, {{"url", "tel:*"}, {"app", true}}};
    // The space in the URL shows that the target is passed as one argument and is not split as a
    // shell would do.
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", "https://x.example/?a=1 b"}, {"with", "my-viewer"}}, scopes)),
              "null");
    // inAppBrowser passes the scope like any name, then means the default handler.
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", "tel:123"}, {"with", "inAppBrowser"}}, scopes)), "null");
    EXPECT_EQ(standins.calls(), (Calls{{"my-viewer", "https://x.example/?a=1 b"}, {"xdg-open", "tel:123"}}));
}

TEST_F(OpenerServiceTest, OptionLikeTargetsStayOperands) {
    standins.install("xdg-open");
    auto scopes = path_scopes("*", true);
    // The relative path is resolved against the working directory, so "-rf" becomes root/-rf.
    // Starting with a slash, it cannot be read as an option. StandIns restores the old directory
    // when it is destroyed.
    fs::current_path(standins.root());
    EXPECT_EQ(outcome(opener.call("open_path", {{"path", "-rf"}}, scopes)), "null");
    EXPECT_EQ(standins.calls(), (Calls{{"xdg-open", standins.root().string() + "/-rf"}}));
}

TEST_F(OpenerServiceTest, FallsBackToGioWhenXdgOpenIsMissing) {
    standins.install("gio");
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", "https://example.com/"}}, program_scopes())), "null");
    EXPECT_EQ(standins.calls(), (Calls{{"gio", "open", "https://example.com/"}}));
}

TEST_F(OpenerServiceTest, MissingOpenerFailsWithTheOsError) {
    // Nothing is installed, so both default openers are looked for in vain; the reply names both
    // and ends with the text for error 2.
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", "https://example.com/"}}, program_scopes())),
              "error: cannot open https://example.com/: neither xdg-open nor gio is installed: No such file or "
              "directory (os error 2)");
    CallScopes scopes;
    scopes.global.allow = {{{"url", "*"}, {"app", true}}};
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", "https://example.com/"}, {"with", "no-such-program"}}, scopes)),
              "error: failed to run no-such-program: No such file or directory (os error 2)");
}

TEST_F(OpenerServiceTest, FailingOpenerFailsTheCommand) {
    // Status 3 from xdg-open means that a required tool was not found, so the reply says so. A
    // program named by the caller gets only the plain wording with its status, as its codes have
    // no shared meaning.
    standins.install("xdg-open", 3);
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", "tel:1"}}, program_scopes())),
              "error: xdg-open could not open tel:1: no tool to open it was found (exit status 3)");
    standins.install("viewer", 1);
    CallScopes scopes;
    scopes.global.allow = {{{"url", "*"}, {"app", true}}};
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", "tel:1"}, {"with", "viewer"}}, scopes)),
              "error: viewer failed to open tel:1 (exit status 1)");
}

TEST_F(OpenerServiceTest, NulInTargetIsRefusedBeforeAnythingRuns) {
    standins.install("xdg-open");
    EXPECT_EQ(outcome(opener.call("open_url", {{"url", std::string("https://a/\0b", 12)}}, program_scopes())),
              "error: the target cannot contain NUL characters");
    EXPECT_TRUE(standins.calls().empty());
}

class RevealPathRulesTest : public OpenerServiceTest {
protected:
    void SetUp() override {
        // No session bus here: a reveal that gets past its path rules opens the folder.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (standins.root() / "no-bus").string()).c_str(), 1);
        standins.install("xdg-open");
        // docs/a.txt is the valid item that the failure cases put in front of a bad one.
        fs::create_directories(standins.root() / "docs");
        std::ofstream(standins.root() / "docs" / "a.txt") << "a";
    }
};

TEST_F(RevealPathRulesTest, FailuresShowNothing) {
    const std::string root = standins.root().string();
    struct Case {
        Json paths;
        std::string error;
    };
    // Where a good path comes first, the bad one must still stop the whole call. "/.." normalises
    // to "/", so it gets the same error as the root itself. The NUL case again gives its length,
    // 6, to keep the character after the NUL.
    const std::vector<Case> cases = {
        {Json::array({""}), "cannot make an empty path absolute"},
        {Json::array({root + "/docs/a.txt", root + "/missing"}), "path doesn't exist"},
        {Json::array({std::string("/tmp\0x", 6)}), "strings passed to WinAPI cannot contain NULs"},
        {Json::array({root + "/docs/a.txt", "/"}), "Path doesn't have a parent: /"},
        {Json::array({"/.."}), "Path doesn't have a parent: /"},
        {Json("/tmp"),
         "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"/tmp\", expected a sequence"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(opener.call("reveal_item_in_dir", {{"paths", c.paths}})), "error: " + c.error)
            << c.paths.dump();
    }
    // Checked once after the loop, as no case may have added to the record.
    EXPECT_TRUE(standins.calls().empty());
}

TEST_F(RevealPathRulesTest, EmptyListDoesNothing) {
    EXPECT_EQ(outcome(opener.call("reveal_item_in_dir", {{"paths", Json::array()}})), "null");
    EXPECT_TRUE(standins.calls().empty());
}

TEST_F(RevealPathRulesTest, WithoutFileManagerOpensEachFolderOnce) {
    const std::string root = standins.root().string();
    fs::current_path(root);
    // The items resolve to root/docs/a.txt, root/docs and root/bin. Their folders are root/docs,
    // root and root, so three items lead to two openings. The trailing slash does not turn docs
    // into its own folder.
    EXPECT_EQ(outcome(opener.call("reveal_item_in_dir", {{"paths", {"docs/a.txt", root + "/docs/", "docs/../bin"}}})),
              "null");
    EXPECT_EQ(standins.calls(), (Calls{{"xdg-open", root + "/docs"}, {"xdg-open", root}}));
}

}  // namespace
