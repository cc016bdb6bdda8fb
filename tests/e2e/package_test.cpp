// The Debian package as scripts/package.sh packs the program of this build
// tree (the same -O2 and hardening flags as its package preset): its
// control fields and files, what lintian says, and the extracted program
// under a virtual display. As root in CI it is also installed, its start page
// answers greet, and removing it leaves the user's profile folder alone.
// PackageBuild runs first (a CTest fixture); the others read what it wrote.
#include "processes.hpp"
#include "program_process.hpp"
#include "automation.hpp"
#include "support/subprocess.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvanta::testing::ProcessResult;
using quorvanta::testing::read_file;
using quorvanta::testing::run_process;
using quorvanta::testing::Spawned;
using quorvanta::testing::TempFolder;
using quorvanta::testing::wait_for;
namespace fs = std::filesystem;

const fs::path out_dir = PACKAGE_OUT_DIR;
const fs::path xvfb_run = "/usr/bin/xvfb-run";
constexpr auto long_wait = 60s;

// Returns the first absent tool as a ready skip reason, or nothing when the whole list is there.
// PackageBuild and the fixture's SetUp both ask it, so a machine without the packaging tools skips
// these tests instead of failing them.
std::optional<std::string> missing_tool() {
    for (const char* tool : {"/usr/bin/dpkg-deb", "/usr/bin/dpkg-shlibdeps", "/usr/bin/lintian", "/usr/bin/xvfb-run",
                             "/usr/bin/desktop-file-validate", "/usr/bin/readelf"})
        if (!fs::exists(tool)) return std::string(tool) + " is not installed";
    return std::nullopt;
}

// Takes the first .deb the folder iterator yields, in no defined order, so it relies on the folder
// holding one package. The error_code overload turns an absent folder into an empty iteration,
// which ends in nullopt instead of an exception.
std::optional<fs::path> built_package() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(out_dir, ec))
        if (entry.path().extension() == ".deb") return entry.path();
    return std::nullopt;
}

// Strips newlines and spaces from the end only. Tool output ends in a newline that would break the
// exact comparisons below.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "Key: value" lines of a desktop entry or control stanza (first line of each field).
std::map<std::string, std::string> fields_of(const std::string& text, char separator) {
    std::map<std::string, std::string> fields;
    for (const auto& line : lines_of(text)) {
        const auto at = line.find(separator);
        // A control stanza continues a field on lines that start with a space; these are dropped,
        // so a long description keeps its first line only. A group header such as `[Desktop
        // Entry]` has no separator and is dropped too.
        if (line.empty() || line.front() == ' ' || at == std::string::npos) continue;
        std::string value = line.substr(at + 1);
        if (separator == ':' && value.starts_with(' ')) value.erase(0, 1);
        // emplace keeps the first value of a repeated key, so a later group of a desktop entry
        // cannot replace a value of the main one.
        fields.emplace(line.substr(0, at), value);
    }
    return fields;
}

// Splits at commas, drops the leading blanks and cuts each item at its first space or parenthesis:
// `libc6 (>= 2.38), xdg-utils` gives `libc6` and `xdg-utils`. Of alternatives written `a | b` only
// `a` is kept.
std::vector<std::string> depends_names(const std::string& depends) {
    std::vector<std::string> names;
    std::istringstream in(depends);
    for (std::string item; std::getline(in, item, ',');) {
        item.erase(0, item.find_first_not_of(' '));
        names.push_back(item.substr(0, item.find_first_of(" (")));
    }
    return names;
}

// The program's own start, seen from outside: engine, DevTools port file,
// window class, and a close from the window manager ending it with status 0.
struct Started {
    // Declared first and so destroyed last: the display connection below is closed before the
    // process handle goes.
    std::unique_ptr<Spawned> run;
    // Both stay -1 until start() has found them. `shell` is the packaged program itself, a process
    // below xvfb-run, while `engine` also serves as the id of the process group that holds the
    // engine's processes.
    pid_t shell = -1, engine = -1;
    std::optional<quorvanta::testing::XDisplay> display;
    unsigned long window = 0;
};

// Finds the package again for every test and skips the body when there is none, so a skipped
// PackageBuild shows up here as skips with a reason.
class Package : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = missing_tool()) GTEST_SKIP() << *missing;
        auto deb = built_package();
        if (!deb) GTEST_SKIP() << "no package in " << out_dir << " (PackageBuild was skipped)";
        deb_ = *deb;
    }

    // Puts the package path last, which suits `-f` and `-c`. Extraction with `-x` needs the target
    // folder after the package, so those tests call run_process themselves.
    ProcessResult dpkg_deb(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"dpkg-deb"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(deb_.string());
        return run_process(argv);
    }

    std::map<std::string, std::string> control() { return fields_of(dpkg_deb({"-f"}).out, ':'); }

    // Starts `program` under Xvfb with a fresh home and the automation port,
    // and waits until its engine is up with its port file and window.
    static void start(const fs::path& program, const fs::path& home, const fs::path& data, const fs::path& output,
                      Started& s) {
        // xvfb-run's `-a` picks a free display number, so runs side by side do not collide. HOME
        // and XDG_DATA_HOME point into the test's own folder, which keeps the real user's profile
        // out of the test.
        s.run = std::make_unique<Spawned>(
            std::vector<std::string>{xvfb_run.string(), "-a", "-s", "-screen 0 1920x1080x24", program.string()},
            std::map<std::string, std::string>{
                {"HOME", home.string()}, {"XDG_DATA_HOME", data.string()}, {"CASEMENT_WEBVIEW_AUTOMATION", "true"}},
            output);
        ASSERT_TRUE(s.run->spawned());
        // The spawned pid is xvfb-run's, not the program's. The chain is followed step by step:
        // the program below xvfb-run, then the engine below the program.
        auto shell = wait_for<pid_t>([&] { return quorvanta::testing::child_running(s.run->pid(), program); });
        ASSERT_TRUE(shell) << s.run->err();
        s.shell = *shell;
        auto engine = wait_for<pid_t>([&] { return quorvanta::testing::engine_child(s.shell); });
        ASSERT_TRUE(engine) << s.run->err();
        s.engine = *engine;
        EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            if (fs::exists(data / "com.kemra.quorvanta" / "DevToolsActivePort")) return true;
            return std::nullopt;
        })) << "no DevToolsActivePort in the profile folder";

        // xvfb-run chooses the display and writes its own authority file, so both values are known
        // only from the environment of the program it started. The test's own DISPLAY may name
        // another server or none.
        auto display_name = quorvanta::testing::environment_value(s.shell, "DISPLAY");
        auto xauthority = quorvanta::testing::environment_value(s.shell, "XAUTHORITY");
        ASSERT_TRUE(display_name && xauthority);
        s.display = quorvanta::testing::XDisplay::open(*display_name, *xauthority);
        ASSERT_TRUE(s.display) << "cannot open " << *display_name;
        // The window belongs to the engine and not to the program's process, so it is looked for
        // among the pids of the engine's group.
        auto window = wait_for<unsigned long>(
            [&] { return s.display->closable_window(casement::testing::processes_in_group(s.engine)); });
        ASSERT_TRUE(window) << "no window on " << *display_name;
        s.window = *window;
    }

    // Needs a Started that start() filled completely. Standard error is compared after the exit
    // has been waited for, so late output counts too. xvfb-run passes on the status of its
    // command, so 0 here is the program's own.
    static void close(Started& s) {
        ASSERT_TRUE(s.display->request_close(s.window));
        EXPECT_EQ(s.run->wait_exit(long_wait), 0) << s.run->err();
        EXPECT_EQ(s.run->err(), "");
        // The engine's processes may take a moment longer than the program to end, so the group is
        // polled until it is empty.
        EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
            if (casement::testing::processes_in_group(s.engine).empty()) return true;
            return std::nullopt;
        })) << "engine processes left";
    }

    fs::path deb_;
};

TEST(PackageBuild, FromThisTree) {
    if (auto missing = missing_tool()) GTEST_SKIP() << *missing;
    // Clears packages of earlier runs. Otherwise a failed or renamed build would leave an old .deb
    // that built_package() could return here and in the later tests.
    fs::remove_all(out_dir);
    auto built = run_process(
        {"bash", QUORVANTA_SOURCE_DIR "/scripts/package.sh", "--build-dir", QUORVANTA_BINARY_DIR, out_dir.string()}, {},
        600s);
    ASSERT_EQ(built.exit_code, 0) << built.out << built.err;
    auto deb = built_package();
    ASSERT_TRUE(deb) << built.out;
    // The script's last output line must be the package path. With a single line rfind gives npos,
    // and npos + 1 wraps to 0, so the whole text is compared.
    EXPECT_EQ(trimmed(built.out).substr(trimmed(built.out).rfind('\n') + 1), deb->string());
}

TEST_F(Package, ControlFieldsComeFromTheConfigurationAndTheProgram) {
    // A map that is not const, because the lookups use operator[]: an absent field reads as an
    // empty string and fails its comparison with a readable message.
    auto fields = control();
    // The generator's product fields, unchanged.
    for (const auto& [key, value] : fields_of(read_file(QUORVANTA_GENERATED_DIR "/debian-control"), ':'))
        EXPECT_EQ(fields[key], value) << key;
    const std::string arch = trimmed(run_process({"dpkg", "--print-architecture"}).out);
    EXPECT_EQ(fields["Architecture"], arch);
    // The file name must repeat the fields: package `name`, version 1.2 on amd64 has to be
    // `name_1.2_amd64.deb`.
    EXPECT_EQ(deb_.filename(), fields["Package"] + "_" + fields["Version"] + "_" + arch + ".deb");
    // Asserted first because std::stoul throws on an empty string. The field counts KiB, so the
    // limit of 10 * 1024 is 10 MiB.
    ASSERT_FALSE(fields["Installed-Size"].empty());
    EXPECT_LT(std::stoul(fields["Installed-Size"]), 10u * 1024) << "KiB";

    // Every shared library the program needs is some dependency's, beside the engine and the opener.
    const auto depends = depends_names(fields["Depends"]);
    for (const char* name : {"chromium", "xdg-utils"})
        EXPECT_NE(std::find(depends.begin(), depends.end(), name), depends.end()) << name << " in " << fields["Depends"];
    TempFolder root;
    ASSERT_EQ(run_process({"dpkg-deb", "-x", deb_.string(), root.path().string()}).exit_code, 0);
    const auto dynamic = run_process({"readelf", "-d", (root.path() / "usr/bin/quorvanta").string()}).out;
    std::size_t libraries = 0;
    for (const auto& line : lines_of(dynamic)) {
        // The marker is 17 characters long, which is where the name starts. With `open` at 40 and
        // the bracket at 66, the length is 66 - 40 - 17 = 9, enough for `libc.so.6`.
        const auto open = line.find("Shared library: ["), close = line.rfind(']');
        if (open == std::string::npos) continue;
        const std::string library = line.substr(open + 17, close - open - 17);
        ++libraries;
        auto owners = run_process({"dpkg-query", "-S", "*/" + library});
        ASSERT_EQ(owners.exit_code, 0) << library;
        // The pattern matches the library name in any folder, so several packages may own such a
        // file. One of them in Depends is enough.
        bool listed = false;
        for (const auto& owner_line : lines_of(owners.out)) {
            // dpkg-query prints `libc6:amd64: /path`; cutting at the first colon or comma leaves
            // `libc6`, the form depends_names() gives.
            const std::string owner = owner_line.substr(0, owner_line.find_first_of(":,"));
            listed = listed || std::find(depends.begin(), depends.end(), owner) != depends.end();
        }
        EXPECT_TRUE(listed) << library << " (" << trimmed(owners.out) << ") is not in " << fields["Depends"];
    }
    // Without this the loop would pass without checking anything if readelf printed no library
    // line.
    EXPECT_GT(libraries, 0u);
}

TEST_F(Package, HoldsTheProgramItsEntryIconsAndDocumentsOwnedByRoot) {
    const std::map<std::string, std::string> expected{
        {"./usr/bin/quorvanta", "-rwxr-xr-x"},
        {"./usr/share/applications/quorvanta.desktop", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/32x32/apps/quorvanta.png", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/128x128/apps/quorvanta.png", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/256x256/apps/quorvanta.png", "-rw-r--r--"},
        {"./usr/share/doc/quorvanta/copyright", "-rw-r--r--"},
        {"./usr/share/doc/quorvanta/changelog.gz", "-rw-r--r--"},
        {"./usr/share/man/man1/quorvanta.1.gz", "-rw-r--r--"},
    };
    // Everything that is not a directory goes into this map, links included, and the whole map is
    // compared. An extra file therefore fails the test just as an absent one does; directories are
    // checked for owner and mode only.
    std::map<std::string, std::string> files;
    for (const auto& line : lines_of(dpkg_deb({"-c"}).out)) {
        std::istringstream in(line);
        std::string mode, owner, size, date, time, path;
        in >> mode >> owner >> size >> date >> time >> path;
        EXPECT_EQ(owner, "root/root") << path;
        if (mode.starts_with('d'))
            EXPECT_EQ(mode, "drwxr-xr-x") << path;
        else
            files.emplace(path, mode);
    }
    EXPECT_EQ(files, expected);
}

TEST_F(Package, LintianReportsNoError) {
    auto lint = run_process({"lintian", "--info", deb_.string()}, {}, 600s);
    // Warnings and notes are shown for the log; errors fail.
    std::cout << lint.out << lint.err;
    for (const auto& line : lines_of(lint.out)) EXPECT_FALSE(line.starts_with("E:")) << line;
    // Status 1 is accepted as well because findings are judged by their `E:` lines above. Any
    // other status fails the test.
    EXPECT_TRUE(lint.exit_code == 0 || lint.exit_code == 1) << lint.err;
    EXPECT_EQ(lint.err.find("E:"), std::string::npos) << lint.err;
}

TEST_F(Package, ExtractedProgramStartsWithTheEntrysClassAndClosesCleanly) {
    TempFolder folder;
    const fs::path root = folder.path() / "root", home = folder.path() / "home", data = folder.path() / "data";
    for (const auto& dir : {root, home, data}) fs::create_directories(dir);
    ASSERT_EQ(run_process({"dpkg-deb", "-x", deb_.string(), root.string()}).exit_code, 0);

    const fs::path entry = root / "usr/share/applications/quorvanta.desktop";
    auto valid = run_process({"desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.exit_code, 0) << valid.out << valid.err;
    auto desktop = fields_of(read_file(entry), '=');
    EXPECT_EQ(desktop["Exec"], "quorvanta");
    EXPECT_EQ(desktop["Icon"], "quorvanta");
    // Each hicolor folder holds an image of its size (PNG width: bytes 16-19).
    for (int size : {32, 128, 256}) {
        const auto png = read_file(root / ("usr/share/icons/hicolor/" + std::to_string(size) + "x" +
                                           std::to_string(size) + "/apps/quorvanta.png"));
        // A PNG opens with 8 signature bytes, then 4 of chunk length and 4 of chunk type, so width
        // and height fill bytes 16 to 23. 24 bytes are the least that holds both.
        ASSERT_GE(png.size(), 24u) << size;
        // The inner cast stops sign extension where char is signed: the width 128 ends in byte
        // 0x80, which would otherwise become 4294967168. The bytes are big-endian, so 256 is read
        // from 0, 0, 1, 0.
        const auto byte = [&](int i) { return static_cast<unsigned>(static_cast<unsigned char>(png[i])); };
        EXPECT_EQ(byte(16) << 24 | byte(17) << 16 | byte(18) << 8 | byte(19), static_cast<unsigned>(size));
    }

    Started s;
    start(root / "usr/bin/quorvanta", home, data, folder.path(), s);
    // An ASSERT inside start() returns from start() alone, so the test has to stop here itself
    // before it uses an incomplete Started.
    if (HasFatalFailure()) return;
    // Desktops use StartupWMClass to tie a running window to its entry; a different class would
    // show the window apart from its launcher.
    EXPECT_EQ(s.display->window_class(s.window), desktop["StartupWMClass"]);
    close(s);
}

// Installing as the README says, with the package manager's own checks; only
// as root in CI, where the machine is there to be changed.
TEST_F(Package, InstalledProgramAnswersGreetAndRemovalKeepsTheProfile) {
    const char* ci = std::getenv("CI");
    if (!(ci && std::string(ci) == "true" && ::geteuid() == 0)) GTEST_SKIP() << "installs only as root with CI=true";
    const std::string package = control()["Package"];
    auto present = run_process({"dpkg-query", "-W", "-f=${Status}", package});
    // `not-installed` contains `installed`, so the second search is needed to tell the two apart.
    // An installed package is left alone because the cleanup below would remove it.
    if (present.out.find("installed") != std::string::npos && present.out.find("not-installed") == std::string::npos)
        GTEST_SKIP() << package << " is already installed here; it is left alone";

    auto installed = run_process({"dpkg", "-i", deb_.string()}, {{"DEBIAN_FRONTEND", "noninteractive"}}, 600s);
    // A shared_ptr runs its deleter even for a null pointer, which makes this a scope guard: an
    // ASSERT that returns early still uninstalls the package. After a normal run the program file
    // is already gone and the guard does nothing.
    std::shared_ptr<void> remove_after(nullptr, [&](void*) {
        if (fs::exists("/usr/bin/quorvanta")) run_process({"dpkg", "-r", package}, {}, 600s);
    });
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    EXPECT_EQ(run_process({"dpkg-query", "-W", "-f=${Status}", package}).out, "install ok installed");
    EXPECT_TRUE(fs::exists("/usr/share/applications/quorvanta.desktop"));

    TempFolder folder;
    const fs::path home = folder.path() / "home", data = folder.path() / "data";
    for (const auto& dir : {home, data}) fs::create_directories(dir);
    Started s;
    start("/usr/bin/quorvanta", home, data, folder.path(), s);
    if (HasFatalFailure()) return;

    // The start page, driven over the automation port, greets through the bridge.
    auto cdp = quorvanta::testing::connect_automation(data / "com.kemra.quorvanta");
    ASSERT_TRUE(cdp) << cdp.error();
    // Once the program has sent it past its blank first document, so its own navigation comes first.
    auto target = quorvanta::testing::page_past_placeholder(**cdp, long_wait);
    ASSERT_TRUE(target);
    auto session = (*cdp)->attach(target->value("targetId", std::string{}));
    ASSERT_TRUE(session) << session.error();
    auto sent = (*cdp)->call("Page.navigate", {{"url", "http://shell.localhost/"}}, *session);
    ASSERT_TRUE(sent) << sent.error();
    // An evaluation can fail while the document is being replaced; that counts as not ready yet
    // and is tried again until the time is up.
    auto ready = wait_for<bool>([&]() -> std::optional<bool> {
        auto ok = (*cdp)->evaluate(*session, "location.href === 'http://shell.localhost/' && "
                                             "document.readyState === 'complete' && !!window.__SHELL__", 10s);
        if (ok && ok->is_boolean() && ok->get<bool>()) return true;
        return std::nullopt;
    }, long_wait);
    ASSERT_TRUE(ready) << "the start page never loaded";
    auto greeting = (*cdp)->evaluate(*session, "window.__SHELL__.core.callCommand('greet', {name: 'Debian'})");
    ASSERT_TRUE(greeting) << greeting.error();
    EXPECT_EQ(*greeting, "Hello, Debian! You've been greeted from C++!");
    // Drops the automation connection first, so the program is closed with no driver attached.
    cdp->reset();
    close(s);

    // Removal takes the program and leaves the profile as the program left it.
    const fs::path profile = data / "com.kemra.quorvanta";
    // Taken after close() has seen the program and the engine's processes end, so nothing is still
    // writing there. Paths are compared, not contents, and the check for an empty set keeps two
    // empty listings from counting as a match.
    std::set<fs::path> before;
    for (const auto& e : fs::recursive_directory_iterator(profile)) before.insert(e.path());
    ASSERT_FALSE(before.empty());
    auto removed = run_process({"dpkg", "-r", package}, {{"DEBIAN_FRONTEND", "noninteractive"}}, 600s);
    EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
    EXPECT_FALSE(fs::exists("/usr/bin/quorvanta"));
    EXPECT_FALSE(fs::exists("/usr/share/applications/quorvanta.desktop"));
    std::set<fs::path> after;
    for (const auto& e : fs::recursive_directory_iterator(profile)) after.insert(e.path());
    EXPECT_EQ(after, before);
}

}  // namespace
