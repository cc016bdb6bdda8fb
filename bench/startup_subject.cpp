// The subject of the start-up benchmark: one casement window on the given
// address, as the application opens it. --headless when there is no display.
#include <casement/app.hpp>
#include <casement/fatal.hpp>

#include <string>
#include <string_view>

int main(int argc, char** argv) {
    casement::AppOptions options;
    std::string url = "about:blank";
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--url=")) url = arg.substr(6);
        else if (arg.starts_with("--profile=")) options.engine.data_folder = std::string(arg.substr(10));
        else if (arg.starts_with("--arg=")) options.engine.browser_args.emplace_back(arg.substr(6));
        else if (arg == "--headless") options.headless = true;
    }
    auto app = casement::App::create(options);
    if (!app) casement::fatal(app.error().message);
    return (*app)->run([&](casement::App& running) -> casement::Result<void> {
        casement::WindowOptions window;
        window.label = "main";
        window.width = 1280;
        window.height = 800;
        casement::WebViewSetup setup;
        setup.label = "main";
        setup.start_url = url;
        auto created = running.create_window(window, std::move(setup));
        if (!created) return std::unexpected(created.error());
        return {};
    });
}
