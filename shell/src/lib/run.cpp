#include "lib/run.hpp"

#include "context/shell_context.hpp"
#include "lib/command_table.hpp"
#include "lib/shell_builder.hpp"
#include "lib/startup.hpp"
#include "opener/opener_service.hpp"

#include <casement/fatal.hpp>

#include <cstdlib>

namespace quorvanta::lib {

void run() {
    auto builder = ShellBuilder::create();
    builder.register_service(opener::make_opener_service(/*intercept_links=*/true));
    builder.set_command_handler(&command_table);

    context::ShellContext context = make_context_on_thread(&context::make_shell_context);

    auto app = std::move(builder).build(std::move(context));
    if (!app) casement::fatal("error while running casement application: " + app.error());

    // The process ends here, through the normal exit path; the application
    // objects above are deliberately never destroyed.
    std::exit((*app.value().release()).run());
}

}  // namespace quorvanta::lib
