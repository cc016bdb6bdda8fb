// Start-up cost of quorvanta (the real program, sent to the benchmark's page)
// next to raw Chromium with the same switches, measured in the same run with interleaved rounds:
//   - time from exec to the start page's load event (the page reports it to
//     a loopback server, the same way for both);
//   - resident memory of the program alone, and PSS of its whole process tree.
// Usage: bench_startup [rounds]   (headless unless a display is available)
#include "chromium/engine_command_line.hpp"
#include "chromium/missing_engine.hpp"
#include "os/process.hpp"

#include <asio.hpp>
#include <fmt/format.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

// Starts the two programs in turn and, for each start, takes the time until its page reports back
// and then the memory figures from /proc. measure handles one start from launch to kill, while
// main builds the command lines, repeats the rounds and prints medians. LoadReporter serves the
// page from background threads and stamps the first report under its mutex. It holds one report at
// a time, so measure must reset it before each start and must end the previous process tree before
// the next begins.
extern char** environ;
using Clock = std::chrono::steady_clock;

namespace {

// Serves the start page and notes when its load report arrives.
class LoadReporter {
public:
    // Port 0 lets the system pick a free port, which is read back after bind. The socket is
    // listening before the constructor returns, so url() can be used at once. The detached thread
    // keeps using this object, which therefore has to live as long as connections may arrive.
    LoadReporter() {
        asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        std::thread([this] { accept_loop(); }).detach();
    }
    std::string url() const { return fmt::format("http://127.0.0.1:{}/", port_); }
    void reset() {
        std::lock_guard lock(mutex_);
        loaded_.reset();
    }
    // The predicate also covers a report that came before the wait began. The result is the time
    // stamped by serve, not the time this thread woke up, and it is empty after a timeout.
    std::optional<Clock::time_point> wait_loaded(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return loaded_.has_value(); });
        return loaded_;
    }

private:
    void accept_loop() {
        for (;;) {
            // Shared with the serving thread, so the connection stays open until serve returns and
            // closes when the last reference goes.
            auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
            asio::error_code ec;
            acceptor_.accept(*socket, ec);
            if (ec) return;
            // The engine opens spare connections it may never use: one thread each.
            std::thread([this, socket] { serve(*socket); }).detach();
        }
    }
    void serve(asio::ip::tcp::socket& socket) {
        asio::error_code ec;
        asio::streambuf buffer;
        // Reads up to the blank line that ends the request headers. A spare connection that is
        // closed without a request ends here with an error and gets no answer.
        asio::read_until(socket, buffer, "\r\n\r\n", ec);
        if (ec) return;
        std::string line;
        std::istream in(&buffer);
        std::getline(in, line);
        std::string body;
        if (line.starts_with("GET /loaded")) {
            std::lock_guard lock(mutex_);
            // Only the first report after a reset counts; a repeated one leaves the time alone.
            if (!loaded_) loaded_ = Clock::now();
            changed_.notify_all();
        } else {
            body = "<!doctype html><title>start</title><h1>Start page</h1>"
                   "<script>addEventListener('load', () => fetch('/loaded'))</script>";
        }
        // Each connection is read for one request only, so the reply announces that it will be
        // closed. The load report gets the same header with a length of 0.
        auto reply = fmt::format("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: {}\r\n"
                                 "Connection: close\r\n\r\n{}",
                                 body.size(), body);
        asio::write(socket, asio::buffer(reply), ec);
    }

    // Declared before the acceptor, which is constructed from it. Only blocking calls are used, so
    // the context is never run.
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> loaded_;
};

// Finds a line such as "VmRSS:  20480 kB"; atol skips the blanks and stops at the unit, giving
// 20480. A process that has ended gives 0.
long status_kib(pid_t pid, const std::string& field) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// PSS splits each shared page among the processes that map it, so the values can be added over a
// tree without counting shared memory several times. An unreadable file counts as 0.
long pss_kib(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/smaps_rollup", pid));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Pss:")) return std::atol(line.c_str() + 4);
    return 0;
}

// Takes one snapshot of all processes by parent and then walks down from root. The root is in the
// result even if it no longer exists, so a size of 1 means that no descendants are left.
std::vector<pid_t> tree_of(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        // Entries that are not process folders have no leading number, so atoi gives 0 and they
        // are skipped.
        pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The process name stands in parentheses and may hold spaces or parentheses itself, so the
        // last one is searched for. In "42 (a) b) S 7" the text after it is "S 7", which gives
        // state S and parent 7.
        auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        children.emplace(parent, pid);
    }
    std::vector<pid_t> tree{root};
    // The list grows while it is walked, so that grandchildren are reached too. Indexes stay valid
    // when push_back moves the elements; iterators would not.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) tree.push_back(it->second);
    }
    return tree;
}

struct Sample {
    double startup_ms = 0;
    double own_rss_mib = 0;
    double tree_pss_mib = 0;
};

std::optional<Sample> measure(const std::vector<std::string>& argv, bool with_pipe, LoadReporter& reporter) {
    reporter.reset();
    // Taken before the process is created, so that the cost of launching it is included.
    auto start = Clock::now();
    pid_t pid = -1;
    int pipe_fds[2] = {-1, -1};
    if (with_pipe) {
        // Raw Chromium gets the same DevTools pipe, left idle, and its output
        // is dropped as the program drops its engine's.
        auto child = casement::os::spawn_with_pipe(argv, /*quiet=*/true);
        if (!child) return std::nullopt;
        pid = child->pid;
        pipe_fds[0] = child->to_child;
        pipe_fds[1] = child->from_child;
    } else {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // With the group attribute left at its default of 0, the child leads a new group whose
        // number is its own pid. The kill of -pid further down then reaches the processes that
        // stayed in that group.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        if (posix_spawn(&pid, args[0], nullptr, &attributes, args.data(), environ) != 0) return std::nullopt;
        posix_spawnattr_destroy(&attributes);
    }
    auto loaded = reporter.wait_loaded(std::chrono::seconds(60));
    std::optional<Sample> sample;
    if (loaded) {
        // Let the tree settle for a moment before reading memory.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Sample s;
        // Measured to the stamped report, so the one-second pause above does not count.
        s.startup_ms = std::chrono::duration<double, std::milli>(*loaded - start).count();
        s.own_rss_mib = status_kib(pid, "VmRSS") / 1024.0;
        long pss = 0;
        // A process that ends between the snapshot and the reading adds 0.
        for (pid_t member : tree_of(pid)) pss += pss_kib(member);
        s.tree_pss_mib = pss / 1024.0;
        sample = s;
    }
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    for (int fd : pipe_fds)
        if (fd >= 0) ::close(fd);
    // The program's engine dies with it; wait until it has.
    for (int i = 0; i < 200 && tree_of(pid).size() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return sample;
}

// For an even count this is the upper of the two middle values: of 4 values, the third smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bool headless = !std::getenv("DISPLAY");
    auto engine = casement::chromium::locate_engine(std::nullopt);
    if (!engine) {
        fmt::print(stderr, "no Chromium found\n");
        return 1;
    }
    // Expected beside this program. posix_spawn does not search PATH, so when argv[0] has no
    // folder part, the name is looked up in the current directory.
    auto subject = std::filesystem::path(argv[0]).parent_path() / "startup_subject";
    LoadReporter reporter;
    auto scratch = std::filesystem::temp_directory_path() / fmt::format("bench-startup-{}", ::getpid());

    std::map<std::string, std::vector<Sample>> samples;
    for (int round = 0; round < rounds; ++round) {
        for (const std::string which : {"quorvanta", "chromium"}) {
            // A new folder for each program and round, such as chromium-0, so no start profits
            // from data left by an earlier one.
            auto profile = scratch / fmt::format("{}-{}", which, round);
            std::vector<std::string> command;
            if (which == "quorvanta") {
                // Its switches come from its configuration: --enable-features=PasswordManager.
                command = {subject.string(), "--url=" + reporter.url(), "--profile=" + profile.string()};
                if (headless) command.emplace_back("--headless");
            } else {
                casement::chromium::EngineLaunch launch{*engine, profile.string(), {"--enable-features=PasswordManager"},
                                                        headless, casement::os::running_as_root(), false,
                                                        "Quorvanta"};
                command = casement::chromium::engine_command_line(launch);
                // Replaces the last argument with the start page, which relies on
                // engine_command_line putting the page to open at the end.
                command.back() = headless ? reporter.url() : "--app=" + reporter.url();
            }
            if (auto sample = measure(command, which == "chromium", reporter))
                samples[which].push_back(*sample);
            else
                fmt::print(stderr, "{} round {}: no load event\n", which, round);
        }
    }
    std::filesystem::remove_all(scratch);

    fmt::print("start-up, {} rounds, {} (medians)\n", rounds, headless ? "headless" : "on a display");
    fmt::print("{:<10} {:>12} {:>14} {:>16}\n", "", "exec->load", "own RSS", "tree PSS");
    std::map<std::string, Sample> medians;
    // The map is sorted by name, so chromium is printed first. A program that failed in every
    // round has no entry and no row.
    for (const auto& [which, list] : samples) {
        Sample m;
        std::vector<double> a, b, c;
        // Each column gets its own median, so the three figures in a row may come from different
        // rounds.
        for (const auto& s : list) a.push_back(s.startup_ms), b.push_back(s.own_rss_mib), c.push_back(s.tree_pss_mib);
        m = {median(a), median(b), median(c)};
        medians[which] = m;
        fmt::print("{:<10} {:>9.0f} ms {:>10.1f} MiB {:>12.1f} MiB\n", which, m.startup_ms, m.own_rss_mib, m.tree_pss_mib);
    }
    // Both programs need at least one sample, and the time check keeps the first ratio from
    // dividing by zero.
    if (medians.size() == 2 && medians["chromium"].startup_ms > 0)
        fmt::print("ratio quorvanta/chromium: start-up {:.2f}, tree PSS {:.2f}\n",
                   medians["quorvanta"].startup_ms / medians["chromium"].startup_ms,
                   medians["quorvanta"].tree_pss_mib / medians["chromium"].tree_pss_mib);
    return 0;
}
