// A stand-in process entry for start-up failure tests: the real start-up code
// with a context factory chosen by the test.
#include "lib/shell_builder.hpp"
#include "lib/startup.hpp"
#include "opener/opener_service.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace quorvanta;

namespace {

// Lowers the address-space limit so that an 8 MiB stack cannot be mapped.
void refuse_big_stacks() {
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long vm_kb = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) vm_kb = std::stoul(line.substr(7));
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = (vm_kb + 1024) * 1024;
    setrlimit(RLIMIT_AS, &limit);
}

}  // namespace

int main() {
    const char* mode_env = std::getenv("STARTUP_PROBE_MODE");
    std::string mode = mode_env ? mode_env : "";
    if (mode == "no-thread") refuse_big_stacks();
    auto context = lib::make_context_on_thread([&]() -> context::ShellContext {
        if (mode == "panic") throw std::runtime_error("called `Result::unwrap()` on an `Err` value");
        context::ShellContext c;
        c.config.identifier = "probe";
        // No windows, so building starts no engine.
        if (mode == "fixed-runtime") {
            c.config.webview_install_mode = context::WebviewInstallMode::fixed_runtime;
            c.config.fixed_runtime_path = "engine";
        } else if (mode == "skip-runtime") {
            c.config.webview_install_mode = context::WebviewInstallMode::skip;
            c.config.fixed_runtime_path = "engine";
        }
        return c;
    });
    if (mode == "duplicate-service") {
        // The same assembly run() does, with a service registered twice.
        auto builder = lib::ShellBuilder::create();
        builder.register_service(opener::make_opener_service(true));
        builder.register_service(opener::make_opener_service(true));
        lib::build_or_exit(std::move(builder), std::move(context));
    } else if (mode == "fixed-runtime" || mode == "skip-runtime" || mode == "bootstrapper-runtime") {
        auto builder = lib::ShellBuilder::create();
        builder.set_headless(casement::make_test_key(), true);
        auto app = lib::build_or_exit(std::move(builder), std::move(context));
        const char* folder = std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
        std::printf("engine folder: %s\n", folder ? folder : "(unset)");
        return 0;
    }
    std::printf("context: %s\n", context.config.identifier.c_str());
    return 0;
}
