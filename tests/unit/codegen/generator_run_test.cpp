// Runs the generator as the build does, on configurations written to a
// scratch folder: a bad one must fail with one line naming file, key and
// problem and write nothing; a good one must write its outputs and depfile,
// and leave them untouched when run again on the same inputs.
#include "codegen_common.hpp"
#include "icon_decoder.hpp"
#include "imaging/png_decoder.hpp"
#include "support/url.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using quorvanta::codegen::read_file;

namespace {

// What one run left behind. A status of -1 means the process did not exit normally, and err is the
// whole of stderr, or empty when its file could not be read.
struct RunResult {
    int status = -1;
    std::string err;
};

// Creates missing parent folders, so a case can write into icons/ directly. Binary mode keeps each
// byte as given, and the temporary stream closes at the end of the statement, so the file is
// complete before the generator starts.
void write(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A folder of its own for each test, removed again by the destructor. The process id in the name
// keeps test processes running side by side apart, and the constructor clears whatever an earlier
// run under the same name left. The web folder exists from the start because the configurations
// name it as frontendDist. The out folder is not created here, so a successful run has to make it.
class Scratch {
public:
    explicit Scratch(std::string_view name)
        : dir_(fs::path(::testing::TempDir()) / fmt::format("codegen-{}-{}", name, ::getpid())) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "web");
        fs::create_directories(dir_ / "capabilities");
    }
    ~Scratch() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }
    fs::path config() const { return dir_ / "quorvanta.conf.json"; }
    fs::path out() const { return dir_ / "out"; }

    // Runs the generator through the shell and waits for it. Each argument is put in single
    // quotes, so spaces are harmless but no path or extra argument may itself contain a single
    // quote. The config file must have been written before the call.
    RunResult run(const std::vector<std::string>& extra = {}) const {
        std::string cmd = fmt::format("'{}' --config '{}' --out-dir '{}' --depfile '{}' --capabilities-dir '{}'",
                                      QUORVANTA_CODEGEN, config().string(), out().string(),
                                      (out() / "codegen.d").string(), (dir_ / "capabilities").string());
        for (const auto& e : extra) cmd += fmt::format(" '{}'", e);
        const auto err_file = dir_ / "stderr.txt";
        // std::system hands back only a status, so the error text goes through a file inside the
        // scratch folder.
        cmd += fmt::format(" 2>'{}'", err_file.string());
        const int raw = std::system(cmd.c_str());
        RunResult r;
        // The raw value is a wait status, not an exit code: an exit with 1 has to be unpacked
        // before it compares equal to 1.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = read_file(err_file).value_or("");
        return r;
    }

private:
    fs::path dir_;
};

// The smallest window the rows below use where the mistake lies elsewhere; label is the one key a
// window cannot leave out.
constexpr std::string_view minimal_window = R"({"label": "main"})";

// A valid configuration with one part replaced.
std::string config_with(std::string_view window, std::string_view extra_top = "", std::string_view version = "1.0.0",
                        std::string_view identifier = "org.example.t") {
    return fmt::format(
        R"({{"productName": "t", "version": "{}", "identifier": "{}", "build": {{"frontendDist": "web"}},
"app": {{"windows": [{}]}}{}}})",
        version, identifier, window, extra_top);
}

// One row of the table. Rows are filled by position, so the order of the members matters; the last
// two have defaults, which lets most rows stop after the expected text.
struct BadCase {
    std::string name;
    std::string config;
    // Expected stderr line; {file} and {dir} are replaced by the scratch paths.
    std::function<std::string()> expected;
    // Called after the configuration is written and before the generator starts, for cases that
    // need further files in the folder.
    std::function<void(const fs::path& dir)> prepare = [](const fs::path&) {};
    std::vector<std::string> extra_args = {};
};

// Found by GoogleTest through the type's namespace. Without it a failing row would be printed as
// raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Takes the expected wording from the URL parser itself, so rewording a parser message does not
// break the table. Should the text ever parse, the placeholder makes the comparison fail visibly.
std::string url_error(std::string_view text) {
    auto r = quorvanta::support::Url::parse(text);
    return r ? std::string("(parses)") : r.error();
}

std::vector<BadCase> bad_cases() {
    auto fixed = [](std::string s) { return [s] { return s; }; };
    return {
        {"MissingLabel", config_with("{}"), fixed("{file}: app.windows[0].label: missing required key")},
        {"EmptyLabel", config_with(R"({"label": ""})"), fixed("{file}: app.windows[0].label: must not be empty")},
        {"WidthOfWrongType", config_with(R"({"label": "main", "width": "wide"})"),
         fixed("{file}: app.windows[0].width: expected a number, found a string")},
        {"FlagOfWrongType", config_with(R"({"label": "main", "create": "yes"})"),
         fixed("{file}: app.windows[0].create: expected a boolean, found a string")},
        {"NonPositiveHeight", config_with(R"({"label": "main", "height": 0})"),
         fixed("{file}: app.windows[0].height: must be greater than 0")},
        {"UnknownWindowKey", config_with(R"({"label": "main", "widht": 3})"),
         fixed("{file}: app.windows[0].widht: unknown key")},
        {"UnknownTopKey", config_with(minimal_window, R"(, "plugin": {})"), fixed("{file}: plugin: unknown key")},
        {"DuplicateKey", config_with(R"({"label": "main", "label": "other"})"), fixed("{file}: duplicate key `label`")},
        {"NumberBeyondDouble", config_with(R"({"label": "main", "width": 1e400})"),
         fixed("{file}: not valid JSON: [json.exception.out_of_range.406] number overflow parsing '1e400'")},
        {"DuplicateWindowLabel", config_with(R"({"label": "main"}, {"label": "main"})"),
         fixed("{file}: app.windows[1].label: duplicate window label `main`")},
        {"WindowsNotAList", "{\"productName\": \"t\", \"version\": \"1.0.0\", \"identifier\": \"a.b\", "
                            "\"build\": {\"frontendDist\": \"web\"}, \"app\": {\"windows\": {}}}",
         fixed("{file}: app.windows: expected an array, found an object")},
        {"MissingProductName", R"({"version": "1.0.0"})", fixed("{file}: productName: missing required key")},
        {"VersionNotSemver", config_with(minimal_window, "", "1.0"),
         fixed("{file}: version: `1.0` is not a semantic version: `1.0` is not of the form MAJOR.MINOR.PATCH")},
        {"VersionLeadingZero", config_with(minimal_window, "", "1.02.0"),
         fixed("{file}: version: `1.02.0` is not a semantic version: minor version `02` has a leading zero")},
        {"VersionTooLargeForResource", config_with(minimal_window, "", "70000.0.0"),
         fixed("{file}: version: `70000.0.0` does not fit the version resource (each number at most 65535)")},
        {"IdentifierWithPathParts", config_with(minimal_window, "", "1.0.0", "../evil"),
         fixed("{file}: identifier: `../evil` is not a reverse-domain identifier (letters, digits, - and .)")},
        {"BadUrl", config_with(R"({"label": "main", "url": "https://exa mple.com/"})"),
         [] { return "{file}: app.windows[0].url: `https://exa mple.com/` is not a valid URL: " + url_error("https://exa mple.com/"); }},
        {"EmptyUrl", config_with(R"({"label": "main", "url": ""})"), fixed("{file}: app.windows[0].url: must not be empty")},
        {"ProxyOfOtherScheme", config_with(R"({"label": "main", "proxyUrl": "ftp://proxy.example:21"})"),
         fixed("{file}: app.windows[0].proxyUrl: `ftp://proxy.example:21` is neither an http nor a socks5 address")},
        {"UnknownTheme", config_with(R"({"label": "main", "theme": "blue"})"),
         fixed("{file}: app.windows[0].theme: `blue` is not one of \"light\", \"dark\"")},
        {"MarginOutOfRange", config_with(R"({"label": "main", "preventOverflow": {"width": -1, "height": 2}})"),
         fixed("{file}: app.windows[0].preventOverflow.width: expected an unsigned 32-bit integer")},
        {"MissingFrontendFolder",
         R"({"productName": "t", "version": "1.0.0", "identifier": "a.b", "build": {"frontendDist": "nowhere"}, "app": {}})",
         fixed("{file}: build.frontendDist: folder `{dir}/nowhere` does not exist")},
        {"HeaderValueWithLineBreak",
         R"({"productName": "t", "version": "1.0.0", "identifier": "a.b", "build": {"frontendDist": "web"},
             "app": {"security": {"headers": {"X-A": "a\r\nSet-Cookie: x"}}}})",
         fixed("{file}: app.security.headers.X-A: header value must not contain line breaks or NUL")},
        {"FixedRuntimeWithoutPath",
         config_with(minimal_window, R"(, "bundle": {"windows": {"webviewInstallMode": {"type": "fixedRuntime"}}})"),
         fixed("{file}: bundle.windows.webviewInstallMode.path: missing required key")},
        {"UnreadableIcon", config_with(minimal_window, R"(, "bundle": {"icon": ["icons/missing.png"]})"),
         fixed("{file}: bundle.icon[0]: icon `{dir}/icons/missing.png` cannot be read")},
        {"IconNameTooLong",
         config_with(minimal_window, R"(, "bundle": {"icon": ["icons/)" + std::string(300, 'x') + R"(.png"]})"),
         fixed("{file}: bundle.icon[0]: icon `{dir}/icons/" + std::string(300, 'x') + ".png` cannot be read")},
        {"UndecodableIcon", config_with(minimal_window, R"(, "bundle": {"icon": ["icons/bad.png"]})"),
         [] {
             return "{file}: bundle.icon[0]: icon `{dir}/icons/bad.png` cannot be decoded: " +
                    quorvanta::imaging::decode_png({}).error();
         },
         [](const fs::path& dir) { write(dir / "icons/bad.png", "not a png"); }},
        {"TruncatedIco", config_with(minimal_window, R"(, "bundle": {"icon": ["icons/icon.ico"]})"),
         fixed("{file}: bundle.icon[0]: icon `{dir}/icons/icon.ico` cannot be decoded: invalid ICO: the directory ends early"),
         [](const fs::path& dir) { write(dir / "icons/icon.ico", std::string("\0\0\1\0\1\0", 6)); }},
        {"PublisherEmailWithoutAt", config_with(minimal_window, R"(, "bundle": {"publisherEmail": "kemra.example"})"),
         fixed("{file}: bundle.publisherEmail: `kemra.example` is not a mail address")},
        {"PublisherWithAngleBracket", config_with(minimal_window, R"(, "bundle": {"publisher": "a <b>"})"),
         fixed("{file}: bundle.publisher: must be one non-empty line without <, > or ,")},
        {"ShortDescriptionTooLong",
         config_with(minimal_window, R"(, "bundle": {"shortDescription": ")" + std::string(81, 'x') + R"("})"),
         fixed("{file}: bundle.shortDescription: must be one line of 1 to 80 characters")},
        {"ShortDescriptionOfTwoLines", config_with(minimal_window, R"(, "bundle": {"shortDescription": "a\nb"})"),
         fixed("{file}: bundle.shortDescription: must be one line of 1 to 80 characters")},
        {"UnreadableGlobalScript",
         R"({"productName": "t", "version": "1.0.0", "identifier": "a.b", "build": {"frontendDist": "web"},
             "app": {"withGlobalShell": true}})",
         fixed("{dir}/missing.js: cannot be read"), [](const fs::path&) {}, {"--global-api-script", "{dir}/missing.js"}},
    };
}

// Puts the real paths in place of {file} and {dir}, in expected messages and in extra arguments
// alike. With the folder /tmp/s, "{dir}/missing.js" becomes "/tmp/s/missing.js".
std::string fill(std::string text, const fs::path& dir, const fs::path& file) {
    for (auto [key, value] : {std::pair{"{file}", file.string()}, std::pair{"{dir}", dir.string()}}) {
        // The next search starts behind the inserted path, at index 6 in that example, so a path
        // that itself contained the placeholder could not keep the loop going forever.
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, std::string_view(key).size(), value);
    }
    return text;
}

class BadConfig : public ::testing::TestWithParam<BadCase> {};

// The row's name also names the scratch folder, so rows running at the same time do not share
// files.
TEST_P(BadConfig, FailsNamingFileKeyAndProblemAndWritesNothing) {
    const auto& c = GetParam();
    Scratch s(c.name);
    write(s.config(), c.config);
    c.prepare(s.dir());
    std::vector<std::string> extra;
    // Arguments may use the placeholders too, because the folder is known only once the Scratch
    // exists.
    for (const auto& a : c.extra_args) extra.push_back(fill(a, s.dir(), s.config()));
    const RunResult r = s.run(extra);
    EXPECT_EQ(r.status, 1);
    // Compares all of stderr, so a second line or a stray warning fails the case as much as a
    // wrong message does.
    EXPECT_EQ(r.err, fill(c.expected(), s.dir(), s.config()) + "\n");
    // The generated context stands for the outputs as a whole here: a rejected configuration must
    // not leave one behind for the build to compile.
    EXPECT_FALSE(fs::exists(s.out() / "context_factory.cpp"));
}

// GoogleTest needs these names to be unique and free of spaces and punctuation, which the names in
// the table must respect.
INSTANTIATE_TEST_SUITE_P(Table, BadConfig, ::testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return info.param.name; });

// The first run must produce the outputs, the second must leave their timestamps alone. A build
// that compares timestamps would otherwise recompile after each run of the generator, even with
// nothing changed.
TEST(GeneratorRun, GoodConfigWritesOutputsAndDepfileAndRerunTouchesNothing) {
    Scratch s("good");
    write(s.config(), R"({"productName": "t", "version": "1.2.3", "identifier": "a.b",
        "build": {"frontendDist": "web"}, "app": {"withGlobalShell": true, "windows": [{"label": "main"}]}})");
    write(s.dir() / "one.js", "first();");
    write(s.dir() / "two.js", "second();");
    // The option is repeated once per script, and the order given here is the order checked in the
    // generated source below.
    const std::vector<std::string> scripts{"--global-api-script", (s.dir() / "one.js").string(),
                                           "--global-api-script", (s.dir() / "two.js").string()};
    const RunResult first = s.run(scripts);
    ASSERT_EQ(first.status, 0) << first.err;
    // The depfile is in the list as well, so it too must stay untouched on the second run.
    const std::vector<std::string> outputs{"context_factory.cpp", "asset_data.cpp", "access_data.cpp", "quorvanta.rc",
                                           "quorvanta.manifest", "debian-control", "codegen.d"};
    std::vector<fs::file_time_type> times;
    for (const auto& o : outputs) {
        // Fatal, because last_write_time throws for a file that does not exist.
        ASSERT_TRUE(fs::exists(s.out() / o)) << o;
        times.push_back(fs::last_write_time(s.out() / o));
    }
    const auto dep = read_file(s.out() / "codegen.d").value_or("");
    // The depfile has to name the configuration and both scripts, otherwise editing one of them
    // would not make the build run the generator again.
    for (const auto& f : {s.config(), s.dir() / "one.js", s.dir() / "two.js"})
        EXPECT_NE(dep.find(f.string()), std::string::npos) << f << " missing from depfile:\n" << dep;
    const auto factory = read_file(s.out() / "context_factory.cpp").value_or("");
    // Scripts keep their command-line order, which matters when a later one uses what an earlier
    // one defines.
    EXPECT_LT(factory.find("first();"), factory.find("second();"));

    // Make any rewrite visible in the timestamps, then run on the same inputs.
    for (const auto& o : outputs) fs::last_write_time(s.out() / o, fs::last_write_time(s.out() / o) - std::chrono::hours(1));
    // The recorded times move back by the same hour as the files. A rewritten file would carry the
    // current time, about an hour later than expected, so even a coarse file clock shows the
    // difference.
    for (auto& t : times) t -= std::chrono::hours(1);
    const RunResult second = s.run(scripts);
    ASSERT_EQ(second.status, 0) << second.err;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(fs::last_write_time(s.out() / outputs[i]), times[i]) << outputs[i] << " was rewritten";
}

// The script named here does not exist. With the switch on that is an error, as the
// UnreadableGlobalScript row shows; with it off the run must succeed, which proves the file is not
// needed.
TEST(GeneratorRun, SwitchOffReadsNoScript) {
    Scratch s("switch-off");
    write(s.config(), config_with(minimal_window));
    const RunResult r = s.run({"--global-api-script", (s.dir() / "missing.js").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto dep = read_file(s.out() / "codegen.d").value_or("");
    // An unused script must not become a dependency either, since a missing file in the depfile
    // can upset later builds.
    EXPECT_EQ(dep.find("missing.js"), std::string::npos);
    const auto factory = read_file(s.out() / "context_factory.cpp").value_or("");
    // The field is left out of the generated source altogether, so the record keeps its empty
    // default.
    EXPECT_EQ(factory.find("global_api_scripts"), std::string::npos);
}

}  // namespace
