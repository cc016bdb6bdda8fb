// A stand-in process entry for start-up failure tests: the real start-up code
// with a context factory chosen by the test.
#include "lib/shell_builder.hpp"
#include "lib/startup.hpp"
#include "opener/opener_service.hpp"

#include <casement/fatal.hpp>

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
        return c;
    });
    if (mode == "duplicate-service") {
        // The same assembly run() does, with a service registered twice.
        auto builder = lib::ShellBuilder::create();
        builder.register_service(opener::make_opener_service(true));
        builder.register_service(opener::make_opener_service(true));
        auto app = std::move(builder).build(std::move(context));
        if (!app) casement::fatal("error while running casement application: " + app.error());
    }
    std::printf("context: %s\n", context.config.identifier.c_str());
    return 0;
}
