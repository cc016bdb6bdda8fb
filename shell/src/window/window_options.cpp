#include "window/window_options.hpp"

#include "window/browser_args.hpp"
#include "window/data_folder.hpp"

#include <casement/os.hpp>

namespace quorvanta::window {

casement::WindowOptions window_options(const MainWindowSpec& spec, const std::optional<casement::Icon>& icon) {
    casement::WindowOptions w;
    w.label = spec.label;
    w.title = spec.title;
    w.width = spec.width;
    w.height = spec.height;
    w.x = spec.x;
    w.y = spec.y;
    w.center = spec.center;
    w.resizable = spec.resizable;
    w.maximized = spec.maximized;
    w.fullscreen = spec.fullscreen;
    w.visible = spec.visible;
    w.focus = spec.focus;
    w.decorations = spec.decorations;
    w.always_on_top = spec.always_on_top;
    w.icon = icon;
    return w;
}

std::string window_class(std::string_view product_name) {
    std::string name(product_name);
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

std::expected<casement::EngineOptions, std::string> engine_options(const MainWindowSpec& spec, std::string_view identifier,
                                                                   std::string_view product_name) {
    casement::EngineOptions engine;
    engine.window_class = window_class(product_name);
    auto args = split_command_line(browser_args_text(spec));
    if (!args) return std::unexpected(args.error());
    engine.browser_args = std::move(*args);
    engine.zoom_hotkeys_enabled = spec.zoom_hotkeys_enabled;
    engine.devtools_enabled = false;  // this shell keeps the developer tools off whatever the entry says
    engine.drop_to_page = !spec.drag_drop_enabled;

    std::optional<std::filesystem::path> base;
    if (auto found = casement::os::user_data_base_folder()) base = *found;
    if (auto folder = resolve_data_folder(base, identifier, spec.data_directory)) {
        // A folder that cannot be made is left to the engine to report.
        (void)casement::os::create_private_directory(*folder);
        engine.data_folder = folder->string();
    }
    return engine;
}

}  // namespace quorvanta::window
