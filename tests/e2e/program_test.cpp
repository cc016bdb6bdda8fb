// The real program under a virtual display: arguments ignored, the engine's
// command line, window class and profile folder, and a close from the window
// manager ending everything with status 0; without a display, a clear fatal error.
#include "processes.hpp"
#include "support/c_strings.hpp"
#include "x11_windows.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using casement::testing::children_of;
using casement::testing::processes_in_group;
namespace fs = std::filesystem;

// Generous: two shared cores, and an engine start under load takes seconds.
constexpr auto deadline = 30s;

template <typename T>
std::optional<T> wait_for(const std::function<std::optional<T>()>& probe, std::chrono::milliseconds timeout = deadline) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (auto value = probe()) return value;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// NUL-separated /proc entries (cmdline, environ).
std::vector<std::string> proc_list(pid_t pid, const char* entry) {
    std::vector<std::string> items;
    std::istringstream text(read_file("/proc/" + std::to_string(pid) + "/" + entry));
    for (std::string item; std::getline(text, item, '\0');) items.push_back(item);
    return items;
}

std::vector<std::string> command_line(pid_t pid) {
    auto args = proc_list(pid, "cmdline");
    // Chromium may rewrite its command line into one space-joined string.
    if (args.size() == 1 && args[0].find(' ') != std::string::npos) {
        std::istringstream words(args[0]);
        args.clear();
        for (std::string word; std::getline(words, word, ' ');) args.push_back(word);
    }
    return args;
}

std::optional<std::string> environment_value(pid_t pid, const std::string& name) {
    for (const auto& entry : proc_list(pid, "environ"))
        if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
    return std::nullopt;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "quorvanta-program-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A program in a process group of its own, its output in files (no pipe to
// drain while the test waits), killed with everything it started on failure.
class Spawned {
public:
    Spawned(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& output)
        : out_(output / "stdout"), err_(output / "stderr") {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            std::string name(entry.substr(0, entry.find('=')));
            // The program must see no display or engine settings of the test's own.
            if (env.contains(name) || name == "DISPLAY" || name == "XAUTHORITY" || name.starts_with("CASEMENT_") ||
                name.starts_with("WEBVIEW2_"))
                continue;
            environment.emplace_back(entry);
        }
        for (const auto& [name, value] : env) environment.push_back(name + "=" + value);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        auto c_argv = quorvanta::testing::c_strings(argv);
        auto c_env = quorvanta::testing::c_strings(environment);
        spawned_ = posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, c_argv.data(), c_env.data()) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (spawned_ && !status_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool spawned() const { return spawned_; }
    pid_t pid() const { return pid_; }
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = deadline) {
        if (!status_)
            status_ = wait_for<int>([&]() -> std::optional<int> {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }, timeout);
        return status_;
    }
    std::string out() const { return read_file(out_); }
    std::string err() const { return read_file(err_); }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    bool spawned_ = false;
    std::optional<int> status_;
};

std::optional<pid_t> child_running(pid_t parent, const fs::path& executable) {
    for (pid_t pid : children_of(parent)) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == executable) return pid;
    }
    return std::nullopt;
}

std::optional<pid_t> engine_child(pid_t program) {
    for (pid_t pid : children_of(program)) {
        auto args = command_line(pid);
        if (std::find(args.begin(), args.end(), "--remote-debugging-pipe") != args.end()) return pid;
    }
    return std::nullopt;
}

struct CloseCase {
    const char* name;
    bool after_start_address;  // else as soon as the window is mapped, while its setup may still run
};

// Names, not bytes, in test listings.
void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.name; }

class Program : public ::testing::TestWithParam<CloseCase> {};

TEST_P(Program, StartsTheEngineAndEndsWithStatusZeroWhenTheWindowIsClosed) {
    const fs::path xvfb_run = "/usr/bin/xvfb-run";
    if (!fs::exists(xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    const fs::path program = fs::canonical(QUORVANTA_PATH);
    TempFolder folder;
    const fs::path home = folder.path() / "home", data = folder.path() / "data";
    fs::create_directories(home);
    fs::create_directories(data);

    // Arguments are ignored: these must change nothing.
    Spawned run({xvfb_run.string(), "-a", "-s", "-screen 0 1920x1080x24", program.string(), "--foo", "bar", "-x"},
                {{"HOME", home.string()}, {"XDG_DATA_HOME", data.string()}}, folder.path());
    ASSERT_TRUE(run.spawned());

    auto shell = wait_for<pid_t>([&] { return child_running(run.pid(), program); });
    ASSERT_TRUE(shell) << run.err();
    auto engine = wait_for<pid_t>([&] { return engine_child(*shell); });
    ASSERT_TRUE(engine) << run.err();
    // Whatever happens below, the engine's group goes with the test.
    std::shared_ptr<void> kill_engine(nullptr, [group = *engine](void*) { ::kill(-group, SIGKILL); });

    // The configured switch and the documented plumbing, in the order the backend passes them, and nothing else.
    const fs::path profile = data / "com.kemra.quorvanta";
    std::vector<std::string> expected{"--remote-debugging-pipe",
                                      "--user-data-dir=" + profile.string(),
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync"};
    if (::geteuid() == 0) expected.emplace_back("--no-sandbox");
    expected.insert(expected.end(), {"--ozone-platform=x11", "--class=Quorvanta", "--enable-features=PasswordManager",
                                     "--app=data:text/html,"});
    auto args = command_line(*engine);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), expected);

    struct stat info {};
    ASSERT_EQ(::stat(profile.c_str(), &info), 0) << profile;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Closed the way a window manager closes it.
    auto display_name = environment_value(*shell, "DISPLAY");
    auto xauthority = environment_value(*shell, "XAUTHORITY");
    ASSERT_TRUE(display_name && xauthority);
    auto display = quorvanta::testing::XDisplay::open(*display_name, *xauthority);
    ASSERT_TRUE(display) << "cannot open " << *display_name;
    auto window = wait_for<unsigned long>([&] { return display->closable_window(processes_in_group(*engine)); });
    ASSERT_TRUE(window) << "no closable engine window on " << *display_name;
    // The class desktops match to the entry's StartupWMClass.
    EXPECT_EQ(display->window_class(*window), "Quorvanta");
    EXPECT_NE(read_file(QUORVANTA_DESKTOP_ENTRY).find("\nStartupWMClass=Quorvanta\n"), std::string::npos);
    if (GetParam().after_start_address) {
        // App windows take the page's title; the blank document's shows as "..text/html,".
        auto shown = wait_for<std::string>([&]() -> std::optional<std::string> {
            auto name = display->window_name(*window);
            if (name && !name->empty() && name->find("text/html") == std::string::npos) return name;
            return std::nullopt;
        });
        ASSERT_TRUE(shown) << "the window never left its blank document: " << display->window_name(*window).value_or("");
    }
    ASSERT_TRUE(display->request_close(*window));

    EXPECT_EQ(run.wait_exit(), 0) << run.err();
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(wait_for<bool>([&]() -> std::optional<bool> {
        if (processes_in_group(*engine).empty()) return true;
        return std::nullopt;
    }))
        << "engine processes left";
}

INSTANTIATE_TEST_SUITE_P(Closed, Program,
                         ::testing::Values(CloseCase{"AsSoonAsMapped", false}, CloseCase{"AfterStartAddress", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a display the engine could only fail with an exit status of its own:
// the program says why instead, before starting it.
TEST(ProgramWithoutDisplay, EndsWithAFatalErrorNamingTheDisplay) {
    TempFolder folder;
    // Spawned passes on no DISPLAY of the test's own.
    Spawned run({fs::canonical(QUORVANTA_PATH).string()},
                {{"HOME", folder.path().string()}, {"XDG_DATA_HOME", folder.path().string()}}, folder.path());
    ASSERT_TRUE(run.spawned());
    EXPECT_EQ(run.wait_exit(), 101);
    EXPECT_EQ(run.err(),
              "casement: fatal error: Failed to setup app: cannot open a window: no X display (the DISPLAY environment "
              "variable is not set); start the program from a desktop session\n");
    EXPECT_EQ(run.out(), "");
}

}  // namespace
