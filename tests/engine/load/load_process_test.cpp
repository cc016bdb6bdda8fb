// The real shell as a process losing its engine while page calls are in
// flight: it must end at once, with the lifecycle's status and text, and
// leave no engine process behind.
#include "processes.hpp"
#include "support/subprocess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using casement::testing::processes_in_group;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvanta-load-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::optional<pid_t> engine_pid(const std::string& out) {
    const auto at = out.find("engine-pid ");
    if (at == std::string::npos) return std::nullopt;
    return std::stoi(out.substr(at + 11));
}

bool group_ends(pid_t group) {
    for (int i = 0; i < 250; ++i) {
        if (processes_in_group(group).empty()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct EngineLossCase {
    const char* name;
    const char* mode;
    int status;
    const char* error_text;  // empty: nothing on standard error
};

// Keeps the discovered test names stable (the default prints the struct's bytes).
void PrintTo(const EngineLossCase& c, std::ostream* out) { *out << c.name; }

class EngineLoss : public ::testing::TestWithParam<EngineLossCase> {};

TEST_P(EngineLoss, EndsAtOnceWithItsStatusAndNoEngineProcessRemains) {
    const auto& c = GetParam();
    TempFolder data;
    const auto start = std::chrono::steady_clock::now();
    auto r = quorvanta::testing::run_process({LOAD_PROBE_PATH}, {{"LOAD_PROBE_MODE", c.mode},
                                                                {"XDG_DATA_HOME", data.path().string()},
                                                                {"DISPLAY", ""}},
                                             90s);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    EXPECT_NE(r.out.find("in-flight 16\n"), std::string::npos) << r.out << r.err;
    auto engine = engine_pid(r.out);
    ASSERT_TRUE(engine && *engine > 0) << r.out;
    EXPECT_EQ(r.exit_code, c.status) << "signal " << r.signal << "\n" << r.err;
    if (std::string_view(c.error_text).empty()) EXPECT_EQ(r.err, "");
    else EXPECT_NE(r.err.find(c.error_text), std::string::npos) << r.err;
    EXPECT_TRUE(group_ends(*engine)) << processes_in_group(*engine).size() << " engine processes remain";
    // The slow calls would keep it for 5 s each; none of them may hold the exit up.
    EXPECT_LT(seconds, 30.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineLoss,
    ::testing::Values(
        EngineLossCase{"killed", "kill", 101, "casement: fatal error: the web engine exited unexpectedly (killed by signal 9"},
        EngineLossCase{"browser_closed", "close", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
