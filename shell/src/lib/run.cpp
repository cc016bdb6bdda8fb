#include "lib/run.hpp"

#include "context/shell_context.hpp"
#include "lib/command_table.hpp"
#include "lib/shell_builder.hpp"
#include "lib/startup.hpp"
#include "opener/opener_service.hpp"

#include <cstdlib>

namespace quorvanta::lib {

ShellBuilder program_builder() {
    auto builder = ShellBuilder::create();
    builder.register_service(opener::make_opener_service(/*intercept_links=*/true));
    builder.set_command_handler(&command_table);
    return builder;
}

void run() { run(ServiceAdder{}); }

void run(const ServiceAdder& add_services) {
    auto builder = program_builder();
    if (add_services) add_services(builder);

    context::ShellContext context = make_context_on_thread(&context::make_shell_context);

    // The process ends here, through the normal exit path. The application
    // is never destroyed (its threads and engine may still be about), but it
    // stays reachable from this static, so it is not a leak.
    static ShellApp* const app = build_or_exit(std::move(builder), std::move(context)).release();
    std::exit(app->run());
}

}  // namespace quorvanta::lib
