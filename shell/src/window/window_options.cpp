#include "window/window_options.hpp"

#include "window/browser_args.hpp"
#include "window/data_folder.hpp"

#include <casement/os.hpp>

namespace quorvanta::window {

namespace {

// A field's value as the window shell takes it.
template <typename T>
const T& shell_value(const T& value) {
    return value;
}
// A plain function beats the template above for this exact type. An unset theme stays unset
// instead of turning into light.
std::optional<casement::WindowTheme> shell_value(const std::optional<Theme>& theme) {
    if (!theme) return std::nullopt;
    return *theme == Theme::dark ? casement::WindowTheme::dark : casement::WindowTheme::light;
}

// Fields the window shell has no option for.
template <typename T>
void feed(casement::WindowOptions&, std::nullptr_t, const T&) {}
// With a nullptr option the overload above is the more specialised one, so this body is not
// instantiated for it.
template <typename Option, typename T>
void feed(casement::WindowOptions& options, Option option, const T& value) {
    option(options) = shell_value(value);
}

}  // namespace

casement::WindowOptions window_options(const MainWindowSpec& window_entry, std::vector<casement::Icon> icons) {
    casement::WindowOptions options;
#define SHELL(name) [](casement::WindowOptions& o) -> auto& { return o.name; }
#define NONE nullptr
// SHELL(name) becomes a lambda returning that option by reference and NONE a nullptr; feed's
// overloads tell the two apart.
#define QUORVANTA_FEED_FIELD(member, key, kind_, fallback, option, meaning) feed(options, option, window_entry.member);
    QUORVANTA_WINDOW_FIELDS(QUORVANTA_FEED_FIELD)
#undef QUORVANTA_FEED_FIELD
#undef NONE
#undef SHELL
    options.icons = std::move(icons);
    return options;
}

std::string window_class(std::string_view product_name) {
    std::string name(product_name);
    // Only ASCII a to z changes; an empty name passes through.
    if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 'a' + 'A');
    return name;
}

std::string desktop_entry_name(std::string_view product_name) {
    std::string name(product_name);
    for (auto& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name + ".desktop";
}

std::expected<casement::EngineOptions, std::string> engine_options(const MainWindowSpec& window_entry, std::string_view identifier,
                                                                   std::string_view product_name) {
    casement::EngineOptions engine;
    engine.window_class = window_class(product_name);
    engine.desktop_entry = desktop_entry_name(product_name);
    auto args = split_command_line(browser_args_text(window_entry));
    if (!args) return std::unexpected(args.error());
    engine.browser_args = std::move(*args);
    engine.zoom_hotkeys_enabled = window_entry.zoom_hotkeys_enabled;
    engine.devtools_enabled = false;  // this shell keeps the developer tools off whatever the entry says
    engine.drop_to_page = !window_entry.drag_drop_enabled;
    engine.drop_to_shell = window_entry.drag_drop_enabled;

    std::optional<std::filesystem::path> base;
    if (auto found = casement::os::user_data_base_folder()) base = *found;
    if (auto folder = resolve_data_folder(base, identifier, window_entry.data_directory)) {
        // A folder that cannot be made is left to the engine to report.
        (void)casement::os::create_private_directory(*folder);
        // UTF-8, as every text of the engine's options: string() is the ANSI code page on Windows.
        const std::u8string text = folder->u8string();
        engine.data_folder = std::string(text.begin(), text.end());
    }
    return engine;
}

}  // namespace quorvanta::window
