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

// How each kind of window field is written as C++ (window_fields.hpp).
namespace kind = window::kind;

std::string field_code(kind::Label, const std::string& v, const WindowTexts&) { return str(v); }
std::string field_code(kind::Text, const std::string& v, const WindowTexts&) { return str(v); }
std::string field_code(kind::OptionalText, const std::optional<std::string>& v, const WindowTexts&) { return opt_str(v); }
std::string field_code(kind::Flag, bool v, const WindowTexts&) { return flag(v); }
std::string field_code(kind::OptionalFlag, const std::optional<bool>& v, const WindowTexts&) { return opt_flag(v); }
std::string field_code(kind::OptionalNumber, const std::optional<double>& v, const WindowTexts&) { return opt_num(v); }
std::string field_code(kind::Size, double v, const WindowTexts&) { return num(v); }
std::string field_code(kind::OptionalSize, const std::optional<double>& v, const WindowTexts&) { return opt_num(v); }

template <typename E>
std::string enumerator(E value, std::string_view type) {
    for (const auto& name : choice_names(E{}))
        if (name.value == value) return fmt::format("{}::{}", type, name.enumerator);
    return fmt::format("{}{{}}", type);
}
template <typename E>
std::string field_code(kind::Choice<E>, E v, const WindowTexts&) { return enumerator(v, std::string(choice_type_name(E{}))); }
template <typename E>
std::string field_code(kind::OptionalChoice<E>, const std::optional<E>& v, const WindowTexts&) {
    const auto type = std::string(choice_type_name(E{}));
    return v ? fmt::format("std::optional<{}>({})", type, enumerator(*v, type)) : "std::nullopt";
}

std::string field_code(kind::Address, const window::StartAddress& v, const WindowTexts& texts) {
    if (v.is_external()) return fmt::format("StartAddress{{unwrap(support::Url::parse({}))}}", str(texts.url));
    return fmt::format("StartAddress{{{}}}", str(texts.url));
}
std::string field_code(kind::Proxy, const std::optional<support::Url>&, const WindowTexts& texts) {
    return texts.proxy_url ? fmt::format("unwrap(support::Url::parse({}))", str(*texts.proxy_url)) : "std::nullopt";
}
std::string field_code(kind::Overflow, const std::optional<std::variant<bool, window::OverflowMargin>>& v,
                       const WindowTexts&) {
    if (!v) return "std::nullopt";
    if (const bool* b = std::get_if<bool>(&*v)) return fmt::format("std::variant<bool, OverflowMargin>({})", flag(*b));
    const auto& m = std::get<window::OverflowMargin>(*v);
    return fmt::format("std::variant<bool, OverflowMargin>(OverflowMargin{{{}u, {}u}})", m.width, m.height);
}
std::string field_code(kind::Point, const std::optional<window::Position>& v, const WindowTexts&) {
    return v ? fmt::format("Position{{{}, {}}}", num(v->x), num(v->y)) : "std::nullopt";
}
std::string field_code(kind::Color, const std::optional<window::Rgba>& v, const WindowTexts&) {
    return v ? fmt::format("Rgba{{{}, {}, {}, {}}}", v->r, v->g, v->b, v->a) : "std::nullopt";
}
std::string field_code(kind::TextList, const std::optional<std::vector<std::string>>& v, const WindowTexts&) {
    if (!v) return "std::nullopt";
    std::string list;
    for (const auto& e : *v) list += str(e) + ", ";
    return fmt::format("std::vector<std::string>{{{}}}", list);
}
std::string field_code(kind::StoreId, const std::optional<std::array<std::uint8_t, 16>>& v, const WindowTexts&) {
    if (!v) return "std::nullopt";
    std::string bytes;
    for (auto b : *v) bytes += fmt::format("{}, ", b);
    return fmt::format("std::array<std::uint8_t, 16>{{{}}}", bytes);
}

std::string window_code(const window::MainWindowSpec& w, const WindowTexts& texts) {
    std::string o;
#define QUORVANTA_EMIT_FIELD(member, key, kind_, fallback, option, meaning) \
    o += fmt::format("        w.{} = {};  // {}\n", #member, field_code(kind::kind_{}, w.member, texts), meaning);
    QUORVANTA_WINDOW_FIELDS(QUORVANTA_EMIT_FIELD)
#undef QUORVANTA_EMIT_FIELD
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
    for (std::size_t i = 0; i < in.icons.large_window_icons.size(); ++i)
        o += cpp_byte_array(fmt::format("large_window_icon_{}_rgba", i), in.icons.large_window_icons[i].rgba);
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
    for (std::size_t i = 0; i < in.icons.large_window_icons.size(); ++i) {
        const auto& icon = in.icons.large_window_icons[i];
        o += fmt::format(
            "    c.large_window_icons.push_back(casement::Icon{{std::vector<std::uint8_t>(large_window_icon_{0}_rgba, "
            "large_window_icon_{0}_rgba + {1}), {2}u, {3}u}});\n",
            i, icon.rgba.size(), icon.width, icon.height);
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
