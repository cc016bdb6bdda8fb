#include "window/window_options.hpp"

#include "window/browser_args.hpp"
#include "window/data_folder.hpp"

#include <casement/os.hpp>

namespace quorvanta::window {

casement::WindowOptions window_options(const MainWindowSpec& window_entry, const std::optional<casement::Icon>& icon) {
    casement::WindowOptions w;
    w.label = window_entry.label;
    w.title = window_entry.title;
    w.width = window_entry.width;
    w.height = window_entry.height;
    w.x = window_entry.x;
    w.y = window_entry.y;
    w.center = window_entry.center;
    w.resizable = window_entry.resizable;
    w.maximized = window_entry.maximized;
    w.fullscreen = window_entry.fullscreen;
    w.visible = window_entry.visible;
    w.focus = window_entry.focus;
    w.decorations = window_entry.decorations;
    w.always_on_top = window_entry.always_on_top;
    w.icon = icon;
    return w;
}

std::string window_class(std::string_view product_name) {
    std::string name(product_name);
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

std::expected<casement::EngineOptions, std::string> engine_options(const MainWindowSpec& window_entry, std::string_view identifier,
                                                                   std::string_view product_name) {
    casement::EngineOptions engine;
    engine.window_class = window_class(product_name);
    auto args = split_command_line(browser_args_text(window_entry));
    if (!args) return std::unexpected(args.error());
    engine.browser_args = std::move(*args);
    engine.zoom_hotkeys_enabled = window_entry.zoom_hotkeys_enabled;
    engine.devtools_enabled = false;  // this shell keeps the developer tools off whatever the entry says
    engine.drop_to_page = !window_entry.drag_drop_enabled;

    std::optional<std::filesystem::path> base;
    if (auto found = casement::os::user_data_base_folder()) base = *found;
    if (auto folder = resolve_data_folder(base, identifier, window_entry.data_directory)) {
        // A folder that cannot be made is left to the engine to report.
        (void)casement::os::create_private_directory(*folder);
        engine.data_folder = folder->string();
    }
    return engine;
}

}  // namespace quorvanta::window
