/*
 * Checks process start-up in two ways. The first tests run the probe program as a child, choose
 * its behaviour through STARTUP_PROBE_MODE and compare exit status, output and error text, since a
 * fatal start-up error ends the process and could not be observed from inside the test. The last
 * suite calls fixed_runtime_environment directly and inspects the setting it returns. The two
 * tables look at one rule from both ends: the builder's effect on a real environment, and the
 * value computed from a config and an executable folder.
 */
#include "lib/startup.hpp"
#include "support/subprocess.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

using quorvanta::testing::run_process;

namespace {
const std::string probe = STARTUP_PROBE_PATH;
}

// The probe has no branch for "ok", so it falls through to printing the identifier its factory
// set, which shows that the context crossed over from the thread that made it.
TEST(StartupTest, ContextMadeOnItsThreadReachesTheMainThread) {
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "ok"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "context: probe\n");
    EXPECT_EQ(r.err, "");
}

// The factory throws a runtime_error with a message of its own, and that message must not reach
// stderr: only the fixed line may appear there.
TEST(StartupTest, FailingContextFactoryWritesOneLineAndExits101) {
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "panic"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "the generated context panicked during creation\n");
}

// The probe caps its address space 1 MiB above its current size, so there is no room left to map
// an 8 MiB stack.
TEST(StartupTest, RefusedContextThreadIsFatal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The probe refuses the thread by lowering its address-space limit, which
    // a sanitizer's shadow memory cannot live under.
    GTEST_SKIP() << "needs a process without sanitizer shadow memory";
#endif
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "no-thread"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    // The system's text varies; the report is still exactly one line.
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("casement: fatal error: unable to create thread with 8MiB stack: [^\n]+ \\(os error [0-9]+\\)\n")))
        << r.err;
}

// If build_or_exit returned after the double registration, the probe would go on to print its
// context line, so the empty output matters as much as the status.
TEST(StartupTest, ApplicationThatCannotBeBuiltIsFatal) {
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "duplicate-service"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "casement: fatal error: error while running casement application: service `opener` is registered twice\n");
}

struct BuiltEnvironmentCase {
    const char* mode;
    // No value leaves the variable out of the probe's environment; unless the builder sets it, the
    // probe then prints "(unset)".
    std::optional<std::string> preset;
    std::string expected;  // relative to the probe's folder when it starts with "./"
};

void PrintTo(const BuiltEnvironmentCase& c, std::ostream* out) {
    *out << c.mode << (c.preset ? " preset " + *c.preset : " unset");
}

class BuilderFixedRuntime : public testing::TestWithParam<BuiltEnvironmentCase> {};

// The real builder sets the variable before any window exists, and only in
// fixed-runtime mode; otherwise whatever the user set stays as it was.
TEST_P(BuilderFixedRuntime, SetsTheEngineFolderOnlyInFixedMode) {
    const auto& c = GetParam();
    ::unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");  // the probe inherits this environment
    std::map<std::string, std::string> env{{"STARTUP_PROBE_MODE", c.mode}};
    if (c.preset) env["WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"] = *c.preset;
    auto r = run_process({probe}, env);
    // For "./engine" the prefix is cut and "engine" is joined to the probe's real folder; "kept"
    // and "(unset)" are compared as they stand.
    std::string expected = c.expected;
    if (expected.starts_with("./"))
        expected = (std::filesystem::canonical(probe).parent_path() / expected.substr(2)).string();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "engine folder: " + expected + "\n");
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, BuilderFixedRuntime,
                         testing::Values(BuiltEnvironmentCase{"fixed-runtime", std::nullopt, "./engine"},
                                         BuiltEnvironmentCase{"fixed-runtime", "kept", "./engine"},
                                         BuiltEnvironmentCase{"bootstrapper-runtime", "kept", "kept"},
                                         BuiltEnvironmentCase{"bootstrapper-runtime", std::nullopt, "(unset)"},
                                         BuiltEnvironmentCase{"skip-runtime", "kept", "kept"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "fixed-runtime" without a preset becomes "fixedruntime_unset".
                             std::string name = info.param.mode;
                             std::erase(name, '-');
                             return name + (info.param.preset ? "_preset" : "_unset");
                         });

struct EnvCase {
    const char* name;
    quorvanta::context::WebviewInstallMode mode;
    std::optional<std::string> path;
    std::optional<std::filesystem::path> exe_dir;
    // No value means no setting may be returned at all, as with an unknown executable folder or a
    // mode other than fixed.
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
