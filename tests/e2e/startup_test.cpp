#include "lib/startup.hpp"
#include "support/subprocess.hpp"

#include <gtest/gtest.h>

using quorvanta::testing::run_process;

namespace {
const std::string probe = STARTUP_PROBE_PATH;
}

TEST(StartupTest, ContextMadeOnItsThreadReachesTheMainThread) {
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "ok"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "context: probe\n");
    EXPECT_EQ(r.err, "");
}

TEST(StartupTest, FailingContextFactoryWritesOneLineAndExits101) {
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "panic"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "the generated context panicked during creation\n");
}

TEST(StartupTest, RefusedContextThreadIsFatal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The probe refuses the thread by lowering its address-space limit, which
    // a sanitizer's shadow memory cannot live under.
    GTEST_SKIP() << "needs a process without sanitizer shadow memory";
#endif
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "no-thread"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("unable to create thread with 8MiB stack: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(os error "), std::string::npos) << r.err;
}

TEST(StartupTest, ApplicationThatCannotBeBuiltIsFatal) {
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "duplicate-service"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("error while running casement application: service `opener` is registered twice"),
              std::string::npos)
        << r.err;
}

struct EnvCase {
    const char* name;
    quorvanta::context::WebviewInstallMode mode;
    std::optional<std::string> path;
    std::optional<std::filesystem::path> exe_dir;
    std::optional<std::string> expected_value;
};

class FixedRuntimeEnvironment : public testing::TestWithParam<EnvCase> {};

TEST_P(FixedRuntimeEnvironment, PointsTheEngineBesideTheExecutableOnlyInFixedMode) {
    const auto& c = GetParam();
    quorvanta::context::ShellConfig config;
    config.webview_install_mode = c.mode;
    config.fixed_runtime_path = c.path;
    auto setting = quorvanta::lib::fixed_runtime_environment(config, c.exe_dir);
    if (!c.expected_value) {
        EXPECT_FALSE(setting.has_value());
        return;
    }
    ASSERT_TRUE(setting.has_value());
    EXPECT_EQ(setting->name, "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
    EXPECT_EQ(setting->value, *c.expected_value);
}

using Mode = quorvanta::context::WebviewInstallMode;
INSTANTIATE_TEST_SUITE_P(
    Table, FixedRuntimeEnvironment,
    testing::Values(EnvCase{"fixed", Mode::fixed_runtime, "engine", "/opt/q", "/opt/q/engine"},
                    EnvCase{"fixed_nested", Mode::fixed_runtime, "runtime/x64", "/opt/q", "/opt/q/runtime/x64"},
                    EnvCase{"unknown_exe_dir", Mode::fixed_runtime, "engine", std::nullopt, std::nullopt},
                    EnvCase{"bootstrapper", Mode::download_bootstrapper, std::nullopt, "/opt/q", std::nullopt},
                    EnvCase{"skip", Mode::skip, "engine", "/opt/q", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
