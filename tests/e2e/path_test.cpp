// The path section as a local page of the shipped program meets it, on a
// virtual desktop (Xvfb with openbox): every folder name against a test
// user's XDG folders and user-dirs.dirs, and again for a user who set none of
// them; paths inside a folder; the path rules; and the hosted application
// refused every command. One program start per suite.
#include "desktop_program.hpp"
#include "engine_harness.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using casement::testing::HttpServer;
using quorvanta::testing::DesktopProgram;
using quorvanta::testing::Json;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

// load() compares this text with location.href exactly, so it must be in the form the browser
// reports. Without the trailing slash the comparison would never hold and loading would time out.
constexpr std::string_view local_page = "http://shell.localhost/";
// Ends the expected path of the app folders, or stands just before "logs" for the log folder, so
// it has to match the identifier the started program uses.
const std::string identifier = "com.kemra.quorvanta";

// A page expression (a value or a promise) and what it comes to: {"ok": value} or {"error": text}.
struct PageCase {
    // Placed between parentheses inside an async function, so it must be a single JavaScript
    // expression; a statement would break the script that carries the whole list.
    std::string expression;
    Json expected;
};

// Builds the same one-key shape that the page script in expect_answers makes from a promise that
// resolves, so the two compare directly as JSON.
Json ok(Json value) { return {{"ok", std::move(value)}}; }
// Counterpart of ok() for a promise that rejects. The text is compared whole, so a changed word in
// a program message fails the case.
Json error(std::string text) { return {{"error", std::move(text)}}; }
// Serialises a value as JSON, which also serves as a JavaScript literal: a string comes out quoted
// and escaped, ready to be put into an expression.
std::string js(const Json& value) { return value.dump(); }

// What a suite's user has: the environment on top of the fresh user's, and what is left out.
struct UserSetting {
    // Handed to DesktopProgram::start together with `unset`, which names variables the fresh user
    // would otherwise have, such as XDG_RUNTIME_DIR.
    std::map<std::string, std::string> environment;
    std::vector<std::string> unset;
};

// The program, started once for a suite with the user `prepare` makes in its folder.
struct StartedProgram {
    // Declared before `program` on purpose: members are destroyed in reverse order, so the program
    // goes first and its folder after it.
    TempFolder folder;
    DesktopProgram program;
    // What program.start returned, kept here so that check_started can fail a test with that text,
    // since suite setup itself asserts nothing.
    std::string failure;
    // Expected paths are built from this and compared as plain text, so "." and ".." parts are
    // removed first. The work is purely lexical; symbolic links stay unresolved.
    fs::path root() const { return folder.path().lexically_normal(); }
    fs::path home() const { return root() / "home"; }
};

// Shared steps for the suites below: start() once per suite, then check_started() and load()
// before each test, then expect_answers() in the test body. It holds no program itself; each
// derived suite owns its own.
class PathPage : public ::testing::Test {
protected:
    // `prepare` runs before the program starts, so the files and folders it makes are in place by
    // then. It gets the normalised root and returns the environment to start with.
    static std::unique_ptr<StartedProgram> start(const std::function<UserSetting(const fs::path& folder)>& prepare) {
        auto run = std::make_unique<StartedProgram>();
        // Without the desktop tools the run is returned unstarted but not null, and `prepare` is
        // not called. check_started looks for the same missing tool and skips the test.
        if (DesktopProgram::missing_tool()) return run;
        auto setting = prepare(run->root());
        run->failure = run->program.start(QUORVANTA_PATH, run->root(), std::move(setting.environment),
                                          std::move(setting.unset));
        return run;
    }

    // The skip and assert macros return from this function alone, not from the SetUp that called
    // it. Callers must therefore test IsSkipped() and HasFatalFailure() before they touch the
    // program.
    static void check_started(const std::unique_ptr<StartedProgram>& run) {
        // Has to come first: a run left unstarted by a missing tool has no recorded failure, so
        // the checks below would pass and the test would go on to use a program that never
        // started.
        if (auto missing = DesktopProgram::missing_tool()) GTEST_SKIP() << *missing;
        ASSERT_TRUE(run);
        ASSERT_EQ(run->failure, "");
    }

    // Sends the window to `url` and waits for the page's path section.
    static ::testing::AssertionResult load(StartedProgram& run, const std::string& url) {
        // A successful answer means the browser took the navigation command, not that the page is
        // ready, which is why polling follows.
        if (!run.program.cdp->call("Page.navigate", {{"url", url}}, run.program.session))
            return ::testing::AssertionFailure() << "cannot navigate to " << url;
        const bool loaded = wait_for<bool>([&]() -> std::optional<bool> {
                                // The address check keeps a different page that is still showing
                                // from passing as the new one. The double negation turns the last
                                // operand into a real boolean, because the result is compared with
                                // true and not merely tested for truthiness.
                                auto ready = run.program.cdp->evaluate(
                                    run.program.session,
                                    "location.href === " + js(url) +
                                        " && document.readyState === 'complete' && !!(window.__SHELL__ && "
                                        "__SHELL__.path)",
                                    10s);
                                // A failed evaluation, as can happen while one document replaces
                                // another, counts as "not yet": nullopt makes wait_for try again.
                                if (ready && *ready == true) return true;
                                return std::nullopt;
                            }).has_value();
        if (!loaded) return ::testing::AssertionFailure() << url << " never loaded with the path section";
        return ::testing::AssertionSuccess();
    }

    // Every case's expression at once, each answer compared with its own.
    static void expect_answers(StartedProgram& run, const std::vector<PageCase>& cases) {
        std::string list;
        // The async wrapper lets a plain value and a promise be handled alike, and turns a
        // synchronous throw into a rejection of that one case. The comma left after the last entry
        // adds no element to a JavaScript array.
        for (const auto& c : cases) list += "(async () => (" + c.expression + "))(),\n";
        // Both outcomes become ordinary objects, so one rejected case cannot reject Promise.all
        // and hide the others. Results keep the order of the list whatever order they finish in.
        // All cases start together, so none may rely on another having finished. String() leaves a
        // rejected string as it is, while an Error object would gain its name in front.
        auto all = run.program.cdp->evaluate(
            run.program.session,
            "Promise.all([" + list + "].map((p) => p.then((ok) => ({ok}), (error) => ({error: String(error)}))))",
            60s);
        ASSERT_TRUE(all) << all.error();
        // The comparison below indexes by position, so the answer must be an array with exactly
        // one entry for each case.
        ASSERT_TRUE(all->is_array() && all->size() == cases.size()) << all->dump();
        // EXPECT rather than ASSERT, so a mismatch does not stop the loop and each wrong answer is
        // reported with its expression.
        for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ((*all)[i], cases[i].expected) << cases[i].expression;
    }
};

// A user with every XDG folder of their own and a user-dirs.dirs.
class PathFolders : public PathPage {
protected:
    static void SetUpTestSuite() {
        run_ = start([](const fs::path& root) {
            // An ofstream does not create missing folders, so without this one user-dirs.dirs
            // would silently not be written.
            fs::create_directories(root / "config");
            fs::create_directories(root / "tmp");
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the program starts. The entries cover several forms: a name with a
            // space and a UTF-8 letter, an absolute path outside the home folder, and a trailing
            // slash that the answer must not have.
            std::ofstream(root / "config" / "user-dirs.dirs")
                << "# written as xdg-user-dirs-update writes it\n"
                   "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch \xC3\x9C\"\n"
                   "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"
                   "XDG_DOWNLOAD_DIR=\""
                << (root / "downloads").string()
                << "\"\n"
                   "XDG_PICTURES_DIR=\"$HOME/Pictures/\"\n"
                   "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                   "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
                   "XDG_VIDEOS_DIR=\"Videos\"\n"  // relative: ignored, so the line before holds
                   "XDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
                   "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n";
            // The cache value ends in a slash on purpose: the test expects root/cache without it.
            // XDG_DATA_HOME and XDG_RUNTIME_DIR are not given here, so the fresh user's values
            // apply.
            return UserSetting{{{"XDG_CONFIG_HOME", (root / "config").string()},
                                {"XDG_CACHE_HOME", (root / "cache").string() + "/"},
                                {"XDG_BIN_HOME", (root / "bin").string()},
                                {"TMPDIR", (root / "tmp").string()}},
                               {}};
        });
    }
    // Ends the program and removes its holder with the suite, instead of leaving that to static
    // destruction when the test process exits.
    static void TearDownTestSuite() { run_.reset(); }

    void SetUp() override {
        check_started(run_);
        if (IsSkipped() || HasFatalFailure()) return;
        // Loaded again for each test, because the hosted application test leaves the shared window
        // on another page. This keeps the tests independent of their order.
        ASSERT_TRUE(load(*run_, std::string(local_page)));
    }

    // Static so that the tests of this suite share one program, and declared here rather than in
    // PathPage, where both suites would share the same pointer.
    static inline std::unique_ptr<StartedProgram> run_;
};

TEST_F(PathFolders, EveryFolderNameIsTheUsersFolderOfThatName) {
    const std::string root = run_->root().string(), home = run_->home().string();
    const std::string data = home + "/data";  // the fresh user's XDG_DATA_HOME
    // The video answer shows that an unusable later line does not erase an earlier good one:
    // "Videos" is relative, so $HOME/Videos stays. data and localData are the same folder here,
    // and so are appData and appLocalData; logs sit one level below that.
    expect_answers(*run_, {
                              {"__SHELL__.path.homeDir()", ok(home)},
                              {"__SHELL__.path.desktopDir()", ok(home + "/Schreibtisch \xC3\x9C")},
                              {"__SHELL__.path.documentDir()", ok(home + "/Documents")},
                              {"__SHELL__.path.downloadDir()", ok(root + "/downloads")},
                              {"__SHELL__.path.pictureDir()", ok(home + "/Pictures")},
                              {"__SHELL__.path.audioDir()", ok(home + "/Music")},
                              {"__SHELL__.path.videoDir()", ok(home + "/Videos")},
                              {"__SHELL__.path.publicDir()", ok(home + "/Public")},
                              {"__SHELL__.path.templateDir()", ok(home + "/Templates")},
                              {"__SHELL__.path.configDir()", ok(root + "/config")},
                              {"__SHELL__.path.dataDir()", ok(data)},
                              {"__SHELL__.path.localDataDir()", ok(data)},
                              {"__SHELL__.path.cacheDir()", ok(root + "/cache")},
                              {"__SHELL__.path.runtimeDir()", ok(root + "/runtime")},
                              {"__SHELL__.path.fontDir()", ok(data + "/fonts")},
                              {"__SHELL__.path.executableDir()", ok(root + "/bin")},
                              {"__SHELL__.path.tempDir()", ok(root + "/tmp")},
                              {"__SHELL__.path.appConfigDir()", ok(root + "/config/" + identifier)},
                              {"__SHELL__.path.appDataDir()", ok(data + "/" + identifier)},
                              {"__SHELL__.path.appLocalDataDir()", ok(data + "/" + identifier)},
                              {"__SHELL__.path.appCacheDir()", ok(root + "/cache/" + identifier)},
                              {"__SHELL__.path.appLogDir()", ok(data + "/" + identifier + "/logs")},
                          });
    // appLocalData is the folder the engine keeps its profile in.
    EXPECT_TRUE(fs::exists(fs::path(data) / identifier / "DevToolsActivePort"));
}

// Containment is judged on the path's parts. 'a/./../b/' becomes b, since ".." cancels a, and is
// accepted. In 'x/../../other' the first ".." cancels x and the second would climb out, so it is
// refused although it ends in a normal name.
TEST_F(PathFolders, APathInsideAFolderStaysInIt) {
    const std::string home = run_->home().string();
    const std::string app_data = home + "/data/" + identifier;
    // Left open on purpose: the cases append their own arguments and the closing parenthesis.
    // Calling the command directly lets them send argument objects with missing or wrongly typed
    // keys.
    const std::string call = "__SHELL__.core.callCommand('plugin:path|resolve_directory', ";
    // 32768 bytes, exactly the limit: this length is accepted, and the last case adds one more "a"
    // to be refused. It is far longer than a Linux file name may be, so the accepted case also
    // needs a resolver that does not require the path to exist.
    const std::string longest(32 * 1024, 'a');
    // An empty path gives the folder itself, without a trailing slash. Directory names are
    // case-sensitive, so 'Home' is unknown. The NUL is written as a JavaScript escape, so it comes
    // into being in the page and not in the C++ string.
    expect_answers(*run_,
                   {
                       {"__SHELL__.path.resolveDirectory('appData', 'notes/today.txt')", ok(app_data + "/notes/today.txt")},
                       {"__SHELL__.path.resolveDirectory('download', 'a/./../b/')",
                        ok(run_->root().string() + "/downloads/b")},
                       {"__SHELL__.path.resolveDirectory('home', '')", ok(home)},
                       {"__SHELL__.path.resolveDirectory('home', " + js(longest) + ")", ok(home + "/" + longest)},
                       {"__SHELL__.path.resolveDirectory('appConfig', '..')", error("the path leaves its folder: ..")},
                       {"__SHELL__.path.resolveDirectory('appData', 'x/../../other')",
                        error("the path leaves its folder: x/../../other")},
                       {"__SHELL__.path.resolveDirectory('home', '/etc/passwd')",
                        error("the path must be relative: /etc/passwd")},
                       {"__SHELL__.path.resolveDirectory('nowhere')",
                        error("unknown directory: nowhere (the directories are home, desktop, document, download, "
                              "picture, audio, video, public, template, config, data, localData, cache, runtime, font, "
                              "executable, temp, appConfig, appData, appLocalData, appCache, appLog)")},
                       {"__SHELL__.path.resolveDirectory('Home')", error("unknown directory: Home (the directories are "
                                                                         "home, desktop, document, download, picture, "
                                                                         "audio, video, public, template, config, data, "
                                                                         "localData, cache, runtime, font, executable, "
                                                                         "temp, appConfig, appData, appLocalData, "
                                                                         "appCache, appLog)")},
                       {call + "{})", error("invalid args `directory` for command `resolve_directory`: command "
                                            "resolve_directory missing required key directory")},
                       {call + "{directory: 1})", error("invalid args `directory` for command `resolve_directory`: "
                                                        "invalid type: integer `1`, expected a string")},
                       {call + "{directory: 'home', path: 3})", error("invalid args `path` for command "
                                                                       "`resolve_directory`: invalid type: integer "
                                                                       "`3`, expected a string")},
                       {call + "{directory: 'home', path: 'a\\u0000b'})",
                        error("invalid args `path` for command `resolve_directory`: holds a NUL character")},
                       {call + "{directory: 'home', path: " + js(longest + "a") + "})",
                        error("invalid args `path` for command `resolve_directory`: longer than 32768 bytes")},
                   });
}

TEST_F(PathFolders, ThePathRulesAreThisPlatformsOnTheProgramsSide) {
    // The program runs in the test's current folder.
    const std::string cwd = fs::current_path().lexically_normal().string();
    // One more than the 256 paths a call may carry. The join case spreads the array into separate
    // arguments; the resolve case with exactly 256 shows that the limit itself is allowed.
    const std::string parts_257 = "Array.from({length: 257}, () => 'a')";
    // join treats a later leading slash as a separator: a, /b and ../c give a/b/../c, so a/c.
    // resolve starts from the current folder unless a part is absolute, and passes over empty
    // parts. extname answers without the dot, and the leading dot of .bashrc does not begin an
    // extension. The C:\a path counts as relative under these rules.
    expect_answers(*run_, {
                              {"__SHELL__.path.sep()", ok("/")},
                              {"__SHELL__.path.delimiter()", ok(":")},
                              {"__SHELL__.path.join('a', '/b', '../c')", ok("a/c")},
                              {"__SHELL__.path.join()", ok(".")},
                              {"__SHELL__.path.normalize('/a//b/./../c/')", ok("/a/c")},
                              {"__SHELL__.path.normalize('')", ok(".")},
                              {"__SHELL__.path.resolve('x', '../y')", ok(cwd + "/y")},
                              {"__SHELL__.path.resolve('/a', '', 'b/')", ok("/a/b")},
                              {"__SHELL__.path.resolve()", ok(cwd)},
                              {"__SHELL__.path.dirname('/')", ok("/")},
                              {"__SHELL__.path.dirname('a/b/')", ok("a")},
                              {"__SHELL__.path.basename('/a/b.txt', '.txt')", ok("b")},
                              {"__SHELL__.path.basename('/')", ok("")},
                              {"__SHELL__.path.extname('a.tar.gz')", ok("gz")},
                              {"__SHELL__.path.extname('/home/u/.bashrc')", error("path has no extension: /home/u/.bashrc")},
                              {"__SHELL__.path.isAbsolute('/a')", ok(true)},
                              {"__SHELL__.path.isAbsolute('C:\\\\a')", ok(false)},
                              {"__SHELL__.path.join(..." + parts_257 + ")",
                               error("invalid args `paths` for command `join`: more than 256 paths")},
                              {"__SHELL__.path.resolve(...Array.from({length: 256}, () => '/a'))", ok("/a")},
                              {"__SHELL__.path.normalize('x'.repeat(32769))",
                               error("invalid args `path` for command `normalize`: longer than 32768 bytes")},
                              {"__SHELL__.path.normalize(5)",
                               error("invalid args `path` for command `normalize`: invalid type: integer `5`, expected "
                                     "a string")},
                              {"__SHELL__.path.join('a', 1)",
                               error("invalid args `paths` for command `join`: invalid type: integer `1`, expected a "
                                     "string")},
                              {"__SHELL__.path.basename('a.txt', 2)",
                               error("invalid args `ext` for command `basename`: invalid type: integer `2`, expected a "
                                     "string")},
                          });
}

TEST_F(PathFolders, TheHostedApplicationIsRefusedEveryCommand) {
    // Lives for the whole test so that the page can be served; the page must be registered before
    // load() navigates to it.
    HttpServer hosted;
    hosted.serve_html("/", "<!doctype html><title>hosted</title><p>hosted stand-in</p>");
    // load() also waits for __SHELL__.path, so the hosted page does have the path section. What
    // the cases below check is that its commands are refused, not that the section is absent.
    ASSERT_TRUE(load(*run_, hosted.url("/")));
    const std::string call = "__SHELL__.core.callCommand";
    // Builds the whole expected text from the command name, for example "Command plugin:path|join
    // not allowed by ACL".
    auto refused = [](const std::string& command) {
        return error("Command plugin:path|" + command + " not allowed by ACL");
    };
    // The direct calls carry well-formed arguments, so an argument error cannot be mistaken for
    // the refusal. appDataDir() is refused under the name resolve_directory, the command it is
    // sent as.
    expect_answers(*run_, {
                              {call + "('plugin:path|resolve_directory', {directory: 'home'})", refused("resolve_directory")},
                              {call + "('plugin:path|resolve', {paths: ['a']})", refused("resolve")},
                              {call + "('plugin:path|normalize', {path: 'a'})", refused("normalize")},
                              {call + "('plugin:path|join', {paths: ['a']})", refused("join")},
                              {call + "('plugin:path|dirname', {path: 'a'})", refused("dirname")},
                              {call + "('plugin:path|extname', {path: 'a.b'})", refused("extname")},
                              {call + "('plugin:path|basename', {path: 'a'})", refused("basename")},
                              {call + "('plugin:path|is_absolute', {path: 'a'})", refused("is_absolute")},
                              // The page section asks through the same gate.
                              {"__SHELL__.path.appDataDir()", refused("resolve_directory")},
                              {"__SHELL__.path.join('a', 'b')", refused("join")},
                          });
}

// A user who set no XDG folder but the data folder, no runtime folder and no
// temporary folder, and whose user-dirs.dirs names no folder in a form it may.
class PathFoldersOfAUserWhoSetNone : public PathPage {
protected:
    static void SetUpTestSuite() {
        run_ = start([](const fs::path& root) {
            // With XDG_CONFIG_HOME unset, the settings file is looked for in .config under the
            // home folder, so it has to be written there.
            fs::create_directories(root / "home" / ".config");
            // A relative value, which does not count as usable, so downloadDir() must report an
            // error instead of answering with home/Downloads.
            std::ofstream(root / "home" / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"Downloads\"\n";
            // Adds nothing to the fresh user's environment and takes these variables away.
            // XDG_DATA_HOME is not in the list, so it stays set.
            return UserSetting{{}, {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_BIN_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}};
        });
    }
    static void TearDownTestSuite() { run_.reset(); }

    void SetUp() override {
        check_started(run_);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(load(*run_, std::string(local_page)));
    }

    // Separate from the pointer in PathFolders: this suite needs a program started with a
    // different environment.
    static inline std::unique_ptr<StartedProgram> run_;
};

TEST_F(PathFoldersOfAUserWhoSetNone, FoldersFallBackToTheHomeFolder) {
    const std::string home = run_->home().string();
    // The error texts name this file in full, so the expected messages are built from the same
    // path.
    const std::string settings = home + "/.config/user-dirs.dirs";
    // Not every missing folder has a fallback. Config, cache, executable, temp and desktop get a
    // default, while runtime, download and document give an error that names the variable
    // concerned. resolveDirectory('runtime', 'x') fails with the same text as runtimeDir(), since
    // there is no folder to put x in.
    expect_answers(*run_, {
                              {"__SHELL__.path.configDir()", ok(home + "/.config")},
                              {"__SHELL__.path.cacheDir()", ok(home + "/.cache")},
                              {"__SHELL__.path.executableDir()", ok(home + "/.local/bin")},
                              {"__SHELL__.path.tempDir()", ok("/tmp")},
                              {"__SHELL__.path.appConfigDir()", ok(home + "/.config/" + identifier)},
                              {"__SHELL__.path.appCacheDir()", ok(home + "/.cache/" + identifier)},
                              {"__SHELL__.path.desktopDir()", ok(home + "/Desktop")},
                              {"__SHELL__.path.runtimeDir()",
                               error("the runtime folder is not known: XDG_RUNTIME_DIR is not set to an absolute "
                                     "path")},
                              {"__SHELL__.path.resolveDirectory('runtime', 'x')",
                               error("the runtime folder is not known: XDG_RUNTIME_DIR is not set to an absolute "
                                     "path")},
                              {"__SHELL__.path.downloadDir()",
                               error("the download folder is not set: no usable XDG_DOWNLOAD_DIR in " + settings)},
                              {"__SHELL__.path.documentDir()",
                               error("the document folder is not set: no usable XDG_DOCUMENTS_DIR in " + settings)},
                          });
}

}  // namespace
