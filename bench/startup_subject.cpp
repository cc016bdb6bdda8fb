// The subject of the start-up benchmark: quorvanta itself, assembled as run()
// assembles it (same builder, services, command table and generated context),
// with only the main window's start address and profile folder replaced so
// that it opens the benchmark's page in a fresh profile.
//   --url=URL --profile=DIR [--headless when there is no display]
#include "context/shell_context.hpp"
#include "lib/run.hpp"
#include "lib/shell_builder.hpp"
#include "lib/startup.hpp"
#include "support/url.hpp"

#include <casement/fatal.hpp>

#include <string>
#include <string_view>

namespace {

// The generated context with the main window sent elsewhere; nothing else changes.
quorvanta::context::ShellContext with_main_window_at(quorvanta::context::ShellContext context, const std::string& url,
                                                     const std::string& profile) {
    if (context.config.windows.empty()) casement::fatal("the configuration has no window");
    auto address = quorvanta::support::Url::parse(url);
    if (!address) casement::fatal("bad --url: " + address.error());
    auto& main = context.config.windows.front();
    main.url = quorvanta::window::StartAddress{*address};
    main.data_directory = profile;
    return context;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quorvanta;
    std::string url, profile;
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--url=")) url = arg.substr(6);
        else if (arg.starts_with("--profile=")) profile = arg.substr(10);
        else if (arg == "--headless") headless = true;
    }
    if (url.empty() || profile.empty()) casement::fatal("usage: startup_subject --url=URL --profile=DIR [--headless]");

    auto builder = lib::program_builder();
    builder.set_headless(casement::make_test_key(), headless);
    auto context = with_main_window_at(lib::make_context_on_thread(&context::make_shell_context), url, profile);
    return lib::build_or_exit(std::move(builder), std::move(context))->run();
}
