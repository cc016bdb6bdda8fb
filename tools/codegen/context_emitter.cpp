#include "context_emitter.hpp"

#include <fmt/format.h>

namespace quorvanta::codegen {
namespace {

// std::string(literal, size) keeps embedded NULs and needs no strlen.
std::string str(std::string_view text) { return fmt::format("std::string({}, {})", cpp_string_literal(text), text.size()); }

std::string opt_str(const std::optional<std::string>& text) {
    return text ? fmt::format("std::optional<std::string>({})", str(*text)) : "std::nullopt";
}

std::string num(double v) { return fmt::format("static_cast<double>({})", v); }

std::string opt_num(const std::optional<double>& v) {
    return v ? fmt::format("std::optional<double>({})", num(*v)) : "std::nullopt";
}

std::string flag(bool b) { return b ? "true" : "false"; }

std::string opt_flag(const std::optional<bool>& b) {
    return b ? fmt::format("std::optional<bool>({})", flag(*b)) : "std::nullopt";
}

template <class T>
std::string opt_enum(const std::optional<T>& v, std::string_view type, auto name_of) {
    return v ? fmt::format("std::optional<{}>({}::{})", type, type, name_of(*v)) : "std::nullopt";
}

std::string theme_name(window::Theme t) { return t == window::Theme::light ? "light" : "dark"; }
std::string title_bar_name(window::TitleBarStyle s) {
    switch (s) {
        case window::TitleBarStyle::visible: return "visible";
        case window::TitleBarStyle::transparent: return "transparent";
        case window::TitleBarStyle::overlay: return "overlay";
    }
    return "visible";
}
std::string throttling_name(window::BackgroundThrottling t) {
    switch (t) {
        case window::BackgroundThrottling::disabled: return "disabled";
        case window::BackgroundThrottling::suspend: return "suspend";
        case window::BackgroundThrottling::throttle: return "throttle";
    }
    return "disabled";
}
std::string install_mode_name(context::WebviewInstallMode m) {
    switch (m) {
        case context::WebviewInstallMode::download_bootstrapper: return "download_bootstrapper";
        case context::WebviewInstallMode::embed_bootstrapper: return "embed_bootstrapper";
        case context::WebviewInstallMode::offline_installer: return "offline_installer";
        case context::WebviewInstallMode::fixed_runtime: return "fixed_runtime";
        case context::WebviewInstallMode::skip: return "skip";
    }
    return "download_bootstrapper";
}

std::string window_code(const window::MainWindowSpec& w, const WindowTexts& texts) {
    std::string o;
    auto line = [&](std::string_view field, const std::string& value) {
        o += fmt::format("        w.{} = {};\n", field, value);
    };
    line("label", str(w.label));
    line("create", flag(w.create));
    if (w.url.is_external())
        line("url", fmt::format("StartAddress{{unwrap(support::Url::parse({}))}}", str(texts.url)));
    else
        line("url", fmt::format("StartAddress{{{}}}", str(texts.url)));
    line("user_agent", opt_str(w.user_agent));
    line("drag_drop_enabled", flag(w.drag_drop_enabled));
    line("center", flag(w.center));
    line("x", opt_num(w.x));
    line("y", opt_num(w.y));
    line("width", num(w.width));
    line("height", num(w.height));
    line("min_width", opt_num(w.min_width));
    line("min_height", opt_num(w.min_height));
    line("max_width", opt_num(w.max_width));
    line("max_height", opt_num(w.max_height));
    if (!w.prevent_overflow) {
        line("prevent_overflow", "std::nullopt");
    } else if (const bool* b = std::get_if<bool>(&*w.prevent_overflow)) {
        line("prevent_overflow", fmt::format("std::variant<bool, OverflowMargin>({})", flag(*b)));
    } else {
        const auto& m = std::get<window::OverflowMargin>(*w.prevent_overflow);
        line("prevent_overflow", fmt::format("std::variant<bool, OverflowMargin>(OverflowMargin{{{}u, {}u}})", m.width, m.height));
    }
    line("resizable", flag(w.resizable));
    line("maximizable", flag(w.maximizable));
    line("minimizable", flag(w.minimizable));
    line("closable", flag(w.closable));
    line("title", str(w.title));
    line("fullscreen", flag(w.fullscreen));
    line("focus", flag(w.focus));
    line("focusable", flag(w.focusable));
    line("transparent", flag(w.transparent));
    line("maximized", flag(w.maximized));
    line("visible", flag(w.visible));
    line("decorations", flag(w.decorations));
    line("always_on_bottom", flag(w.always_on_bottom));
    line("always_on_top", flag(w.always_on_top));
    line("visible_on_all_workspaces", flag(w.visible_on_all_workspaces));
    line("content_protected", flag(w.content_protected));
    line("skip_taskbar", flag(w.skip_taskbar));
    line("window_classname", opt_str(w.window_classname));
    line("theme", opt_enum(w.theme, "Theme", theme_name));
    line("title_bar_style", fmt::format("TitleBarStyle::{}", title_bar_name(w.title_bar_style)));
    line("traffic_light_position", w.traffic_light_position
                                       ? fmt::format("Position{{{}, {}}}", num(w.traffic_light_position->x),
                                                     num(w.traffic_light_position->y))
                                       : "std::nullopt");
    line("hidden_title", flag(w.hidden_title));
    line("accept_first_mouse", flag(w.accept_first_mouse));
    line("tabbing_identifier", opt_str(w.tabbing_identifier));
    line("additional_browser_args", opt_str(w.additional_browser_args));
    line("shadow", flag(w.shadow));
    if (w.window_effects) {
        std::string list;
        for (const auto& e : *w.window_effects) list += str(e) + ", ";
        line("window_effects", fmt::format("std::vector<std::string>{{{}}}", list));
    } else {
        line("window_effects", "std::nullopt");
    }
    line("incognito", flag(w.incognito));
    line("parent", opt_str(w.parent));
    line("proxy_url", texts.proxy_url ? fmt::format("unwrap(support::Url::parse({}))", str(*texts.proxy_url))
                                      : "std::nullopt");
    line("zoom_hotkeys_enabled", flag(w.zoom_hotkeys_enabled));
    line("browser_extensions_enabled", flag(w.browser_extensions_enabled));
    line("use_https_scheme", flag(w.use_https_scheme));
    line("devtools", opt_flag(w.devtools));
    line("background_color", w.background_color
                                 ? fmt::format("Rgba{{{}, {}, {}, {}}}", w.background_color->r, w.background_color->g,
                                               w.background_color->b, w.background_color->a)
                                 : "std::nullopt");
    line("background_throttling", opt_enum(w.background_throttling, "BackgroundThrottling", throttling_name));
    line("javascript_disabled", flag(w.javascript_disabled));
    line("allow_link_preview", flag(w.allow_link_preview));
    line("disable_input_accessory_view", flag(w.disable_input_accessory_view));
    line("data_directory", opt_str(w.data_directory));
    if (w.data_store_identifier) {
        std::string bytes;
        for (auto b : *w.data_store_identifier) bytes += fmt::format("{}, ", b);
        line("data_store_identifier", fmt::format("std::array<std::uint8_t, 16>{{{}}}", bytes));
    } else {
        line("data_store_identifier", "std::nullopt");
    }
    line("scroll_bar_style", w.scroll_bar_style == window::ScrollBarStyle::default_style
                                 ? "ScrollBarStyle::default_style"
                                 : "ScrollBarStyle::fluent_overlay");
    line("activity_name", opt_str(w.activity_name));
    line("created_by_activity_name", opt_str(w.created_by_activity_name));
    line("requested_by_scene_identifier", opt_str(w.requested_by_scene_identifier));
    line("general_autofill_enabled", flag(w.general_autofill_enabled));
    return o;
}

}  // namespace

std::string emit_context_cpp(const ContextSources& in) {
    const auto& model = in.model;
    const auto& cfg = model.config;
    std::string o = fmt::format(
        "// Generated by quorvanta-codegen from {}. Do not edit.\n"
        "#include \"context/generated_parts.hpp\"\n"
        "#include \"context/shell_context.hpp\"\n"
        "#include \"context/unwrap.hpp\"\n\n"
        "#include <array>\n#include <cstdint>\n#include <optional>\n#include <string>\n#include <variant>\n"
        "#include <vector>\n\n"
        "namespace quorvanta::context {{\nnamespace {{\n\n",
        model.file.filename().string());

    if (in.icons.window_icon) o += cpp_byte_array("window_icon_rgba", in.icons.window_icon->rgba);
    o += "\n}  // namespace\n\nShellContext make_shell_context() {\n    using namespace quorvanta::window;\n";
    o += "    ShellContext c;\n    ShellConfig& cfg = c.config;\n";

    o += "    // Identity.\n";
    o += fmt::format("    cfg.product_name = {};\n", str(cfg.product_name));
    o += fmt::format("    cfg.version = {};\n", str(cfg.version));
    o += fmt::format("    cfg.identifier = {};\n", str(cfg.identifier));

    o += "    // Windows, in list order.\n";
    for (std::size_t i = 0; i < cfg.windows.size(); ++i) {
        o += "    {\n        MainWindowSpec w;\n";
        o += window_code(cfg.windows[i], model.window_texts[i]);
        o += "        cfg.windows.push_back(std::move(w));\n    }\n";
    }

    o += "    // Build and bundle.\n";
    o += fmt::format("    cfg.frontend_dist = {};\n", str(cfg.frontend_dist));
    for (const auto& icon : cfg.bundle_icons) o += fmt::format("    cfg.bundle_icons.push_back({});\n", str(icon));

    o += "    // Remaining sections.\n";
    o += fmt::format("    cfg.with_global_api = {};\n", flag(cfg.with_global_api));
    o += fmt::format("    cfg.security.csp = {};\n", opt_str(cfg.security.csp));
    o += fmt::format("    cfg.security.freeze_prototype = {};\n", flag(cfg.security.freeze_prototype));
    o += fmt::format("    cfg.security.dangerous_disable_asset_csp_modification = {};\n",
                     flag(cfg.security.dangerous_disable_asset_csp_modification));
    for (const auto& [name, value] : cfg.security.headers)
        o += fmt::format("    cfg.security.headers.emplace_back({}, {});\n", str(name), str(value));
    o += fmt::format("    cfg.webview_install_mode = WebviewInstallMode::{};\n", install_mode_name(cfg.webview_install_mode));
    o += fmt::format("    cfg.fixed_runtime_path = {};\n", opt_str(cfg.fixed_runtime_path));
    for (const auto& [name, settings] : cfg.service_settings)
        o += fmt::format("    cfg.service_settings.emplace({}, {});\n", str(name), str(settings));

    o += "    // Product information.\n";
    o += fmt::format("    c.product.name = {};\n", str(cfg.product_name));
    o += fmt::format("    c.product.version = unwrap(SemVer::parse({}));\n", str(cfg.version));
    o += fmt::format("    c.product.authors = {};\n", str("you"));
    o += fmt::format("    c.product.description = {};\n", str("A desktop shell for a hosted web application"));
    o += fmt::format("    c.product.package_name = {};\n", str(cfg.product_name));
    o += "    c.pattern = BridgePattern::brownfield;\n";

    o += "    // Access tables, embedded files, window icon and page scripts.\n";
    o += "    c.access = generated::access_tables();\n";
    o += "    c.assets = generated::asset_store();\n";
    if (in.icons.window_icon) {
        const auto& icon = *in.icons.window_icon;
        o += fmt::format(
            "    c.default_window_icon = casement::Icon{{std::vector<std::uint8_t>(window_icon_rgba, window_icon_rgba + "
            "{}), {}u, {}u}};\n",
            icon.rgba.size(), icon.width, icon.height);
    }
    o += "    c.app_icon = std::nullopt;\n";
    if (in.global_api_scripts) {
        o += "    c.global_api_scripts.emplace();\n";
        for (const auto& script : *in.global_api_scripts)
            o += fmt::format("    c.global_api_scripts->push_back({});\n", str(script));
    }
    o += "    return c;\n}\n\n}  // namespace quorvanta::context\n";
    return o;
}

}  // namespace quorvanta::codegen
