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
    auto r = run_process({probe}, {{"STARTUP_PROBE_MODE", "no-thread"}});
    EXPECT_EQ(r.exit_code, 101);
    EXPECT_NE(r.err.find("unable to create thread with 8MiB stack: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(os error "), std::string::npos) << r.err;
}
