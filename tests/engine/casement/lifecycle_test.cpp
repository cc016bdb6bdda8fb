// The window shell as a process: engine command line, profile, closing,
// engine death, a missing engine, a second start and the automation port.
#include "engine_harness.hpp"
#include "processes.hpp"
#include "support/c_strings.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

// POSIX leaves it to the program to declare this variable; the probe's environment is built from
// it.
extern char** environ;

namespace casement::testing {
namespace {

// The probe program with its output collected as it comes.
class Probe {
public:
    // Starts the program at once and returns without waiting for it. Another program can be given
    // to wrap the probe, as the desktop test does with xvfb-run.
    explicit Probe(std::vector<std::string> args, std::vector<std::string> env_changes = {},
                   std::string program = CASEMENT_PROBE_PATH) {
        int out[2], err[2];
        // Close-on-exec keeps the original pipe ends out of the child. The copies that dup2 puts
        // on descriptors 1 and 2 do not inherit the flag, so those stay open there.
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        // No desktop: a missing engine must not wait on a dialog in a test.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("DISPLAY=") && !std::string_view(*e).starts_with("CASEMENT_"))
                env.emplace_back(*e);
        // Added after the filter, so a test can still set a CASEMENT_ variable of its own.
        env.insert(env.end(), env_changes.begin(), env_changes.end());
        auto c_argv = quorvanta::testing::c_strings(argv);
        auto c_env = quorvanta::testing::c_strings(env);
        // A group of its own, so that a failed test can end everything it started.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid, which is what lets the
        // destructor signal the whole group through -pid_.
        posix_spawnattr_setpgroup(&attributes, 0);
        // posix_spawn returns the error number itself, and zero means success.
        EXPECT_EQ(posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, c_argv.data(), c_env.data()), 0);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // The parent's write ends have to be closed by now, or the readers would never see the end
        // of the output. One thread for each pipe keeps the child from blocking on a full one
        // while the other is being read.
        out_reader_ = std::thread([this, fd = out[0]] { collect(fd, out_); });
        err_reader_ = std::thread([this, fd = err[0]] { collect(fd, err_); });
    }

    ~Probe() {
        // The status is recorded only by wait_exit, so a probe that nobody waited for is killed
        // and reaped here, even if it has already ended.
        if (!status_) {
            ::kill(-pid_, SIGKILL);
            wait_exit(default_timeout);
        }
        // The readers finish when the last process holding the write ends is gone. They must be
        // joined, since destroying a running std::thread ends the whole test program.
        out_reader_.join();
        err_reader_.join();
    }

    // The text after the prefix on the first output line that starts with it.
    std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout = default_timeout) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        // All the output so far is searched again at each wake-up, so a line printed before the
        // call is found too, and lines can be asked for in any order.
        changed_.wait_for(lock, timeout, [&] {
            std::istringstream lines(out_);
            for (std::string line; std::getline(lines, line);)
                if (line.starts_with(prefix)) {
                    found = line.substr(prefix.size());
                    return true;
                }
            // Once both pipes have ended no further line can come, so the wait stops early and the
            // result stays empty.
            return done_reading_ == 2;
        });
        return found;
    }

    // Returns the exit status, or nothing if the process is still running at the deadline. The
    // status is kept because a process can be reaped only once; later calls return the stored
    // value.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = default_timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            // Polled with WNOHANG because waitpid has no timeout. A death by signal is reported as
            // 128 plus the signal, so SIGKILL gives 137 and cannot be mistaken for an exit with
            // status 0 or 101.
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                std::this_thread::sleep_for(20ms);
        }
        if (status_) {
            // The output may still be in flight; its pipes close soon after the exit.
            std::unique_lock lock(mutex_);
            // Bounded, because a surviving descendant may hold the pipes open; the status is
            // returned either way.
            changed_.wait_for(lock, 5s, [&] { return done_reading_ == 2; });
        }
        return status_;
    }

    std::string error_output() {
        // Copied under the lock, since the reader thread may still be appending.
        std::lock_guard lock(mutex_);
        return err_;
    }
    pid_t pid() const { return pid_; }

private:
    // Runs on each of the two reader threads. The lock is held only while storing and not during
    // the blocking read, so a waiting test can look at the output in the meantime.
    void collect(int fd, std::string& into) {
        char buffer[4096];
        // Ends when read returns 0 at the end of the pipe, or -1 on an error.
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            std::lock_guard lock(mutex_);
            into.append(buffer, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
        ::close(fd);
        std::lock_guard lock(mutex_);
        // Counts finished readers. Both waits above treat 2 as the sign that stdout and stderr are
        // complete.
        ++done_reading_;
        changed_.notify_all();
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
    // Guards the two output strings and the reader count. The pid and status are touched by the
    // test's own thread alone and need no lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_, err_;
    int done_reading_ = 0;
    std::thread out_reader_, err_reader_;
};

// The condition is tested before the clock, so it is tried at least once even with a timeout of
// zero.
bool wait_until_true(const std::function<bool()>& condition, std::chrono::milliseconds timeout = default_timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(25ms);
    }
    return true;
}

// Listening TCP sockets held by any of the processes.
int listening_sockets(const std::vector<pid_t>& pids) {
    // The kernel's tables name a socket by its inode, and a process's descriptor links read
    // socket:[inode]. Putting the inodes in that form lets the two be matched as plain strings.
    std::set<std::string> listening;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line of each table holds the column titles.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // The state is in hexadecimal, and 0A is a listening socket.
            if (state == "0A") listening.insert("socket:[" + inode + "]");
        }
    }
    int count = 0;
    for (pid_t pid : pids) {
        std::error_code ec;
        // A process may end after its pid was listed. With the error code its missing folder then
        // counts as empty instead of throwing.
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            auto target = std::filesystem::read_symlink(fd.path(), ec);
            // Counts descriptors rather than sockets, so a listener shared by two processes counts
            // twice. The tests therefore compare with zero or with at least one.
            if (!ec && listening.contains(target.string())) ++count;
        }
    }
    return count;
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "casement-life-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's writable buffer.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The throwing form of remove_all would end the test program if it failed inside a
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // Only names the folder; it is not created here.
    std::string profile() const { return (path_ / "profile").string(); }

private:
    std::filesystem::path path_;
};

// Probes are locals of the test bodies, so they are destroyed, and killed if need be, before the
// folder and the server go away.
class Lifecycle : public ::testing::Test {
protected:
    HttpServer server;
    TempFolder folder;
    void SetUp() override { server.serve_html("/", "<!doctype html><title>hosted</title>"); }
    // The extra arguments go last, after the shared headless switch, profile and address.
    std::vector<std::string> headless(std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--headless", "--profile=" + folder.profile(), "--url=" + server.url("/")};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
};

TEST_F(Lifecycle, EngineGetsTheConfiguredSwitchesAndOnlyThePlumbing) {
    Probe probe(headless({"--arg=--enable-features=PasswordManager"}));
    auto pid = probe.wait_line("engine-pid ");
    ASSERT_TRUE(pid) << probe.error_output();
    // Linux separates the arguments in this file with NUL bytes. Those at the end are stripped
    // below, so that finding one afterwards means the arguments are still separate.
    std::ifstream in("/proc/" + *pid + "/cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    while (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
    // The order counts as well, since the lists are compared as a whole.
    std::vector<std::string> expected{"--remote-debugging-pipe", "--user-data-dir=" + folder.profile(), "--no-first-run",
                                      "--disable-background-networking", "--disable-component-update",
                                      "--disable-sync", "--test-type"};
    // Chromium refuses to start as root with its sandbox on, so this switch is expected only when
    // the tests run as root.
    if (::geteuid() == 0) expected.emplace_back("--no-sandbox");
    expected.insert(expected.end(), {"--headless=new", "--enable-features=PasswordManager",
                                     "--disable-blink-features=AutomationControlled", "data:text/html,"});
    // Everything after the executable, so that an extra switch anywhere fails.
    if (cmdline.find('\0') != std::string::npos) {
        std::vector<std::string> args;
        std::istringstream parts(cmdline);
        for (std::string arg; std::getline(parts, arg, '\0');) args.push_back(arg);
        ASSERT_FALSE(args.empty());
        // The first argument is the path of the executable, which differs between machines.
        EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), expected) << cmdline;
    } else {
        // Chromium may rewrite its command line into one space-joined string.
        std::string joined;
        for (const auto& arg : expected) joined += (joined.empty() ? "" : " ") + arg;
        auto first_space = cmdline.find(' ');
        ASSERT_NE(first_space, std::string::npos) << cmdline;
        // Here the executable is cut off at the first space.
        EXPECT_EQ(cmdline.substr(first_space + 1), joined) << cmdline;
    }
    EXPECT_EQ(cmdline.find("autoplay"), std::string::npos);
    EXPECT_EQ(cmdline.find("proxy"), std::string::npos);
}

TEST_F(Lifecycle, ClosingTheWindowEndsWithStatusZero) {
    Probe probe(headless({"--close-after-load"}));
    auto pid = probe.wait_line("engine-pid ");
    ASSERT_TRUE(pid) << probe.error_output();
    // A probe that is still running at the timeout gives an empty result, which does not equal 0
    // either.
    EXPECT_EQ(probe.wait_exit(), 0) << probe.error_output();
    // The engine's pid is also its group id. Its helper processes may outlive the probe for a
    // moment, so the group is polled.
    EXPECT_TRUE(wait_until_true([&] { return processes_in_group(std::stoi(*pid)).empty(); }));
}

TEST_F(Lifecycle, ProfileKeepsCookiesAcrossRuns) {
    // Max-Age makes the cookie persistent; a session cookie would end with the first engine.
    server.serve("/set", {200, "text/html", "<!doctype html>", {{"Set-Cookie", "kept=yes; Max-Age=3600; Path=/"}}});
    // The page posts its cookies to the host, and the probe prints them as a message line for the
    // test to read.
    server.serve_html("/get", "<!doctype html><script>addEventListener('load', () =>"
                              " __CASEMENT_HOST__.postMessage('cookie=' + document.cookie))</script>");
    {
        // This block ends, and the first run with it, before the second start, because two
        // instances cannot share one profile. The status check also ensures that it closed
        // normally.
        Probe first({"--headless", "--profile=" + folder.profile(), "--url=" + server.url("/set"), "--close-after-load"});
        ASSERT_EQ(first.wait_exit(), 0) << first.error_output();
    }
    Probe second({"--headless", "--profile=" + folder.profile(), "--url=" + server.url("/get")});
    EXPECT_EQ(second.wait_line("message cookie="), "kept=yes") << second.error_output();
}

TEST_F(Lifecycle, NoWindowMeansNoEngine) {
    Probe probe(headless({"--no-window"}));
    EXPECT_EQ(probe.wait_line("engine-pid "), "-1");
    EXPECT_TRUE(children_of(probe.pid()).empty());
}

TEST_F(Lifecycle, MissingEngineIsFatalWithTheDialogText) {
    // Not headless. The environment has no DISPLAY, so the dialog's text is expected on stderr.
    Probe probe({"--profile=" + folder.profile(), "--url=" + server.url("/"), "--engine=/nonexistent/chromium"});
    EXPECT_EQ(probe.wait_exit(), 101);
    auto errors = probe.error_output();
    EXPECT_NE(errors.find("Could not find the Chromium web engine.\n\nMake sure it is installed (sudo apt install "
                          "chromium) or download it from "),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("You may have it installed on another user account, but it is not available for this one.\n"),
              std::string::npos);
    EXPECT_NE(errors.find("casement: fatal error: Failed to setup app: Could not find the Chromium web engine."),
              std::string::npos);
}

TEST_F(Lifecycle, KilledEngineIsFatalAndLeavesNoProcess) {
    Probe probe(headless());
    auto pid = probe.wait_line("engine-pid ");
    ASSERT_TRUE(pid) << probe.error_output();
    pid_t engine = std::stoi(*pid);
    // Only the engine's main process is killed. The check on its group at the end shows that its
    // helpers go too.
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    EXPECT_EQ(probe.wait_exit(), 101);
    // The text stops inside the parenthesis, so whatever follows the signal number is left open.
    EXPECT_NE(probe.error_output().find("casement: fatal error: the web engine exited unexpectedly (killed by signal 9"),
              std::string::npos)
        << probe.error_output();
    EXPECT_TRUE(wait_until_true([&] { return processes_in_group(engine).empty(); }));
}

TEST_F(Lifecycle, SecondStartOnTheSameProfileIsRefusedAndLeavesTheFirstAlone) {
    Probe first(headless());
    // Waiting for this line makes sure that the first instance is up before the second one tries
    // the same profile.
    ASSERT_TRUE(first.wait_line("engine-pid ")) << first.error_output();
    Probe second(headless());
    EXPECT_EQ(second.wait_exit(), 101);
    EXPECT_NE(second.error_output().find("another instance is already running with the profile folder " + folder.profile()),
              std::string::npos)
        << second.error_output();
    EXPECT_FALSE(first.wait_exit(0ms));
    // Even with a zero timeout the output so far is searched once, so the first instance must have
    // printed a message line by now.
    EXPECT_FALSE(first.wait_line("message ", 0ms) == std::nullopt);
}

TEST_F(Lifecycle, DevToolsPortOnlyWithTheAutomationSwitch) {
    // Declared outside the block because the pid is still needed after its probe is gone.
    pid_t first_engine = -1;
    {
        Probe probe(headless());
        auto pid = probe.wait_line("engine-pid ");
        ASSERT_TRUE(pid);
        first_engine = std::stoi(*pid);
        // The whole group is examined, since any of the engine's processes could hold the socket.
        EXPECT_EQ(listening_sockets(processes_in_group(first_engine)), 0);
        EXPECT_FALSE(std::filesystem::exists(folder.profile() + "/DevToolsActivePort"));
    }
    // The profile is free again only once the first engine has gone.
    ASSERT_TRUE(wait_until_true([&] { return processes_in_group(first_engine).empty(); }));
    Probe probe(headless(), {"CASEMENT_WEBVIEW_AUTOMATION=true"});
    auto pid = probe.wait_line("engine-pid ");
    ASSERT_TRUE(pid) << probe.error_output();
    // The engine writes this file some time after it starts, so it is polled for before the
    // sockets are counted.
    EXPECT_TRUE(wait_until_true([&] { return std::filesystem::exists(folder.profile() + "/DevToolsActivePort"); }));
    EXPECT_GE(listening_sockets(processes_in_group(std::stoi(*pid))), 1);
}

// A real window on a virtual display: the frame is corrected so that the
// viewport is the configured size, and the developer-tools chords leave no
// tools window open. With the page's scripts off nothing cancels the chords,
// so the engine really opens a tools window (as the context menu's Inspect
// would) and only the backstop closes it; the control with the tools on shows
// that this route does open one. A browser-level Target.createTarget on a
// devtools:// address would only be an ordinary window showing that page,
// and right-clicking leads to a native menu DevTools cannot reach.
struct DesktopCase {
    // The number of open tools windows is kept as text, because it is compared with the probe's
    // output line as printed.
    const char* name;
    std::vector<std::string> flags;
    const char* devtools_open;
};

// Test names show the case, not its bytes.
void PrintTo(const DesktopCase& c, std::ostream* out) { *out << c.name; }

// Lifecycle is already a test class, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class DesktopWindow : public Lifecycle, public ::testing::WithParamInterface<DesktopCase> {};

TEST_P(DesktopWindow, HasTheClientSizeAndTheExpectedDeveloperTools) {
    auto xvfb_run = std::filesystem::path("/usr/bin/xvfb-run");
    // A machine without a virtual display skips the test instead of failing it.
    if (!std::filesystem::exists(xvfb_run)) GTEST_SKIP() << "xvfb-run is not installed";
    // With -a xvfb-run picks a free display number, and -s passes the screen setup to the server.
    // The probe and its own arguments follow as the command to run.
    std::vector<std::string> args{"-a", "-s", "-screen 0 1920x1080x24", CASEMENT_PROBE_PATH,
                                  "--profile=" + folder.profile(), "--url=" + server.url("/"), "--press-devtools-keys"};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    Probe probe(args, {}, xvfb_run.string());
    EXPECT_EQ(probe.wait_line("viewport "), "1280x800") << probe.error_output();
    EXPECT_EQ(probe.wait_line("devtools-open "), GetParam().devtools_open) << probe.error_output();
    // The viewport is measured again after the key presses, so tools that opened and took room
    // from the page would show.
    EXPECT_EQ(probe.wait_line("viewport-after "), "1280x800");
    EXPECT_EQ(probe.wait_exit(), 0) << probe.error_output();
}

// The last case is the control: it expects 1, so a 0 in the second case cannot merely mean that
// the keys did nothing.
INSTANTIATE_TEST_SUITE_P(
    Lifecycle, DesktopWindow,
    ::testing::Values(DesktopCase{"KeysCancelledByThePage", {}, "0"},
                      DesktopCase{"PageScriptsOffBackstopClosesTheTools", {"--page-scripts-off"}, "0"},
                      DesktopCase{"ToolsOnStayOpen", {"--page-scripts-off", "--devtools-enabled"}, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace casement::testing
