// Build-time resolution of grants against a catalogue: a sample with deny
// members, scoped allows and a remote grant, the generated form of the same
// tables, and the failures that must stop the build.
#include "access_resolve.hpp"
#include "bridge/access/access_control.hpp"
#include "context/generated_parts.hpp"
#include "support/test_name.hpp"
#include "tables_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <unistd.h>

using namespace quorvanta;
using namespace quorvanta::codegen;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path data = ACCESS_TEST_DATA;

// The entry name "ext" is paired with its file here and becomes the prefix of its permissions, as
// in "ext:allow-run". ResolveFailure::failure() builds the same three parts over a scratch copy,
// so a change to the sample's layout must be made in both places.
AccessInputs sample_inputs() {
    return {{data / "catalogue"}, {{"ext", data / "ext.json"}}, data / "capabilities"};
}

// Runs the two stages in order and hands back the first error unchanged: if the catalogue does not
// load, the capabilities are not resolved. The Inputs that both stages fill is dropped on return,
// which is why ProgramFilesMatchTheProgramTables calls the stages itself.
GenResult<bridge::AccessTables> resolve(const AccessInputs& in) {
    Inputs inputs;
    auto catalogue = load_catalogue(in, inputs);
    if (!catalogue) return std::unexpected(catalogue.error());
    return resolve_access(*catalogue, in.capabilities_dir, inputs);
}

// The scope is JSON null for an unscoped grant, or a number that is a key of command_scopes:
// local_entry(1) points at the entry stored there under "1".
json local_entry(json scope = nullptr) {
    return {{"scope", scope}, {"windows", {"main"}}, {"webviews", {"panel-*"}}, {"origin", "local"}};
}
json remote_entry() {
    return {{"scope", nullptr},
            {"windows", {"*"}},
            {"webviews", json::array()},
            {"origin", {{"remote", "https://*.trusted.example/*"}}}};
}

TEST(Resolve, SampleGrantFillsEveryTable) {
    auto tables = resolve(sample_inputs());
    ASSERT_TRUE(tables) << tables.error().to_string();
    json t = access_test::tables_json(*tables);
    EXPECT_EQ(t["app_manifest"], false);
    // A command granted more than once keeps one entry per grant. "plugin:ext|run" has an unscoped
    // entry and one with scope 1, while "plugin:ext|stop" has only the entry with scope 2.
    EXPECT_EQ(t["allowed"], (json{
                                {"plugin:svc|ping", {local_entry()}},
                                {"plugin:ext|run", {local_entry(), local_entry(1)}},
                                {"plugin:ext|stop", {local_entry(2)}},
                                {"plugin:svc|pong_back", {remote_entry()}},
                            }));
    // A command may stand in both tables. The denial of stop covers the same windows and origin as
    // its allowance, so it blocks that grant, while the denial of run is for the remote origin
    // only and leaves local calls alone.
    EXPECT_EQ(t["denied"], (json{{"plugin:ext|stop", {local_entry()}}, {"plugin:ext|run", {remote_entry()}}}));
    EXPECT_EQ(t["command_scopes"],
              (json{{"1", {{"allow", {{{"url", "https://a.example/*"}, {"weight", 1.5}}}}, {"deny", json::array()}}},
                    {"2", {{"allow", {{{"url", "b"}}}}, {"deny", json::array()}}}}));
    // Granted twice (through the default set and by name), added once.
    EXPECT_EQ(t["global_scopes"]["ext"]["allow"], (json{{{"path", "/x"}}}));
    EXPECT_EQ(t["global_scopes"]["ext"]["deny"].size(), 1u);
    EXPECT_EQ(t["catalogue"]["ext"]["permissions"].size(), 6u);
    EXPECT_EQ(t["catalogue"]["core:svc"]["permissions"].size(), 4u);
    EXPECT_EQ(t["catalogue"]["ext"]["sets"]["mixed"], (json{"allow-run", "deny-stop", "allow-files"}));
}

TEST(Resolve, GeneratedSourceHoldsTheSameTables) {
    auto tables = resolve(sample_inputs());
    ASSERT_TRUE(tables);
    // Both sides go through tables_json, so they are compared by content. The generated tables
    // must come from the same sample files: editing the sample without generating the source again
    // makes this fail.
    EXPECT_EQ(access_test::tables_json(generated::access_tables()), access_test::tables_json(*tables));
}

TEST(Resolve, SampleDecisions) {
    bridge::access::AccessControl ac(generated::access_tables(), {});
    auto decide = [&](std::string_view key, std::string_view window, std::string_view webview, const char* page) {
        // The page decides the origin and the labels decide the window match, and a grant needs
        // both. The parse result is dereferenced directly, so each page given here must be a valid
        // URL.
        return ac.decide(key, window, webview, ac.classify(*support::Url::parse(page)));
    };
    auto run = decide("plugin:ext|run", "main", "main", "http://shell.localhost/");
    ASSERT_TRUE(run);
    // Both entries for run match the window "main", but only one carries a scope, so a single
    // command scope comes back.
    ASSERT_EQ(run->command.size(), 1u);
    EXPECT_EQ(run->command[0].allow[0]["url"], "https://a.example/*");
    EXPECT_EQ(run->global.allow[0]["path"], "/x");
    EXPECT_FALSE(decide("plugin:ext|stop", "main", "main", "http://shell.localhost/"));  // denied locally
    // The window "other" is not in the grant's list, but the webview "panel-2" matches "panel-*",
    // and one of the two is enough.
    EXPECT_TRUE(decide("plugin:svc|ping", "other", "panel-2", "http://shell.localhost/"));
    EXPECT_TRUE(decide("plugin:svc|pong_back", "w", "w", "https://app.trusted.example/"));
    // The pattern's host is "*.trusted.example", so the bare domain without a label in front is
    // not covered.
    EXPECT_FALSE(decide("plugin:svc|pong_back", "w", "w", "https://trusted.example/"));
    // The window list "*" accepts "main", yet the call fails because the page is local and the
    // grant is for a remote origin.
    EXPECT_FALSE(decide("plugin:svc|pong_back", "main", "main", "http://shell.localhost/"));
}

TEST(Resolve, ProgramFilesMatchTheProgramTables) {
    const fs::path root = ACCESS_SOURCE_ROOT;
    AccessInputs in{{root / "casement/permissions"},
                    {{"opener", root / "shell/src/opener/permissions.json"}},
                    root / "shell/capabilities"};
    Inputs inputs;
    auto catalogue = load_catalogue(in, inputs);
    ASSERT_TRUE(catalogue) << catalogue.error().to_string();
    auto tables = resolve_access(*catalogue, in.capabilities_dir, inputs);
    ASSERT_TRUE(tables) << tables.error().to_string();
    // Counts distinct command keys, not entries, so a second grant of the same command leaves the
    // number as it is. Allowing a further command in the program's files means changing it here.
    EXPECT_EQ(tables->allowed.size(), 94u);
    // Every file read is a dependency of the generated source.
    std::vector<std::string> read;
    for (const auto& f : inputs.files) read.push_back(f.filename().string());
    for (const char* name : {"core.json", "window.json", "permissions.json", "default.json"})
        EXPECT_NE(std::find(read.begin(), read.end(), name), read.end()) << name;
}

// A scratch copy of the sample with one file replaced, for the failures.
class ResolveFailure : public ::testing::Test {
protected:
    void SetUp() override {
        // The name of a parameterised test contains a slash, which would make a nested directory,
        // so it is replaced. The process id and the test name together keep tests that run at the
        // same time out of each other's copies.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = fs::temp_directory_path() / ("access-resolve-" + std::to_string(::getpid()) + "-" + name);
        // A leftover directory has to go first, because fs::copy without an overwrite option
        // reports an error for a file that already exists.
        fs::remove_all(dir_);
        fs::copy(data, dir_, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void write(const fs::path& relative, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before failure() reads the file.
        std::ofstream(dir_ / relative, std::ios::trunc) << text;
    }
    GenError failure() {
        auto tables = resolve({{dir_ / "catalogue"}, {{"ext", dir_ / "ext.json"}}, dir_ / "capabilities"});
        // ASSERT_FALSE cannot be used in a function that returns a value. If resolution succeeds
        // by mistake, an empty GenError is returned, so the caller's checks fail too instead of
        // reading an error that is not there.
        EXPECT_FALSE(tables);
        return tables ? GenError{} : tables.error();
    }
    fs::path dir_;
};

// The file is relative to the scratch directory and serves twice: it is the one overwritten and
// the one the error must name. The key is empty where the text is not JSON at all, as there is no
// key to blame yet.
struct FailureCase {
    const char* file;
    const char* content;
    const char* key;
    const char* problem;  // a part of the message
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.file << ": " << c.content; }

class ResolveFailures : public ResolveFailure, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ResolveFailures, NameFileAndCause) {
    const FailureCase& c = GetParam();
    write(c.file, c.content);
    GenError error = failure();
    EXPECT_EQ(fs::path(error.file), dir_ / c.file) << error.to_string();
    EXPECT_EQ(error.key, c.key) << error.to_string();
    EXPECT_NE(error.problem.find(c.problem), std::string::npos) << error.to_string();
}

// Each case spoils one file and leaves the rest of the sample intact. Some rest on how names are
// derived: a listed command yields a permission "allow-" plus its name, so listing "run" twice
// defines "allow-run" twice, and "allow-walk" is unknown when "run" is the only command.
// "opener:default" fails because the sample catalogue has no such entry, although the program's
// has.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveFailures,
    ::testing::Values(
        FailureCase{"capabilities/c.json", R"j({"windows": ["main"], "permissions": ["ext:allow-fly"]})j",
                    "ext:allow-fly", "unknown permission or set"},
        FailureCase{"capabilities/c.json", R"j({"windows": ["main"], "permissions": ["ext:nope-set"]})j",
                    "ext:nope-set", "unknown permission or set"},
        FailureCase{"capabilities/c.json", R"j({"windows": ["main"], "permissions": ["opener:default"]})j",
                    "opener:default", "unknown catalogue entry \"opener\""},
        FailureCase{"capabilities/c.json", R"j({"windows": ["main"], "permissions": ["default"]})j", "default",
                    "names no catalogue entry"},
        FailureCase{"capabilities/c.json", R"j({"windows": [], "permissions": []})j", "windows", "no window"},
        FailureCase{"capabilities/c.json", R"j({"windows": ["main"], "local": false, "permissions": []})j", "local",
                    "admits no caller"},
        FailureCase{"capabilities/c.json",
                    R"j({"windows": ["main"], "remote": {"urls": ["https://x.example/(\\d+)"]}, "permissions": []})j",
                    "remote.urls", "not a URL pattern"},
        FailureCase{"capabilities/c.json", R"j({"windows": ["main"], "permisions": []})j", "permisions", "unknown key"},
        FailureCase{"capabilities/c.json", R"j({"windows": ["main"], "permissions": [)j", "", "not valid JSON"},
        FailureCase{"capabilities/c.json",
                    R"j({"windows": ["main"], "permissions": [{"identifier": "ext:deny-run", "deny": [1]}]})j",
                    "ext:deny-run", "only denies"},
        FailureCase{"ext.json", R"j({"commands": ["run"], "default": ["allow-walk"]})j", "ext:allow-walk",
                    "member of ext:default"},
        FailureCase{"ext.json", R"j({"commands": ["run"], "sets": [{"identifier": "a", "permissions": ["a"]}]})j",
                    "ext:a", "includes itself"},
        FailureCase{"ext.json", R"j({"commands": ["run", "run"]})j", "allow-run", "defined twice"},
        FailureCase{"catalogue/svc.json", R"j({"commands": ["a|b"]})j", "commands", "not a command name"}),
    // Named by the key the message names and the problem it states.
    [](const auto& info) {
        // GoogleTest refuses duplicate names within a suite, so no two cases may share both key
        // and problem.
        return quorvanta::testing::test_name(std::string(info.param.key) + " " + info.param.problem);
    });

}  // namespace
