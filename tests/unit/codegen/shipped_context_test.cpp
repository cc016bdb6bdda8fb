// The context generated from the shipped configuration carries this
// program's values.
#include "context/shell_context.hpp"
#include "icon_decoder.hpp"
#include "imaging/byte_view.hpp"
#include "imaging/png_decoder.hpp"
#include "codegen_common.hpp"

#include <gtest/gtest.h>

using namespace quorvanta;

namespace {
// Builds the context on first use and shares it between the tests. It is const, so one test cannot
// change what a later one sees.
const context::ShellContext& ctx() {
    static const context::ShellContext c = context::make_shell_context();
    return c;
}
}  // namespace

TEST(ShippedContext, Identity) {
    EXPECT_EQ(ctx().config.product_name, "quorvanta");
    EXPECT_EQ(ctx().config.version, "0.1.0");
    EXPECT_EQ(ctx().config.identifier, "com.kemra.quorvanta");
}

TEST(ShippedContext, ProductInfo) {
    const auto& p = ctx().product;
    EXPECT_EQ(p.name, "quorvanta");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The two empty strings require that there is no pre-release and no build part.
    EXPECT_EQ(p.version, (context::SemVer{0, 1, 0, "", ""}));
    EXPECT_EQ(p.version.to_string(), "0.1.0");
    EXPECT_EQ(p.authors, "you");
    EXPECT_FALSE(p.description.empty());
    // The description must stay on one line.
    EXPECT_EQ(p.description.find('\n'), std::string::npos);
    EXPECT_EQ(p.package_name, "quorvanta");
}

TEST(ShippedContext, OneMainWindow) {
    // This has to be an ASSERT, since indexing an empty vector on the next line would be
    // undefined.
    ASSERT_EQ(ctx().config.windows.size(), 1u);
    const auto& w = ctx().config.windows[0];
    EXPECT_EQ(w.label, "main");
    EXPECT_TRUE(w.create);
    EXPECT_EQ(w.title, "Quorvanta");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    // In this test a chain of || under EXPECT_FALSE fails as soon as one field is set, and a chain
    // of && under EXPECT_TRUE fails as soon as one flag is off. A failure prints the whole
    // expression, so the field at fault has to be looked up.
    EXPECT_FALSE(w.x || w.y || w.min_width || w.min_height || w.max_width || w.max_height || w.prevent_overflow);
    EXPECT_FALSE(w.center);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top || w.always_on_bottom);
    EXPECT_TRUE(w.focus && w.focusable && w.visible && w.decorations && w.shadow);
    EXPECT_FALSE(w.visible_on_all_workspaces || w.content_protected || w.skip_taskbar);
    EXPECT_FALSE(w.window_classname || w.theme || w.parent || w.background_color || w.window_effects);
    EXPECT_FALSE(w.user_agent || w.proxy_url || w.devtools || w.background_throttling || w.data_directory);
    EXPECT_TRUE(w.drag_drop_enabled);
    EXPECT_EQ(w.additional_browser_args, std::optional<std::string>("--enable-features=PasswordManager"));
    EXPECT_FALSE(w.incognito || w.zoom_hotkeys_enabled || w.browser_extensions_enabled || w.use_https_scheme);
    EXPECT_FALSE(w.javascript_disabled);
    EXPECT_EQ(w.scroll_bar_style, window::ScrollBarStyle::default_style);
    EXPECT_TRUE(w.general_autofill_enabled);
}

TEST(ShippedContext, StartAddressIsAnHttpsRootStoredParsed) {
    // at(0) throws when there is no window, which gtest reports as a failure, so no size check is
    // needed first.
    const auto& url = ctx().config.windows.at(0).url;
    // Must hold before std::get, which throws when the variant holds another alternative.
    ASSERT_TRUE(url.is_external());
    const auto& u = std::get<support::Url>(url.value);
    EXPECT_EQ(u.scheme, "https");
    // The host just has to be present; its name is not pinned, so the shipped address can move to
    // another host without a change here.
    EXPECT_FALSE(u.host.empty());
    EXPECT_EQ(u.path, "/");
}

TEST(ShippedContext, RemainingSections) {
    const auto& c = ctx().config;
    EXPECT_TRUE(c.with_global_api);
    EXPECT_FALSE(c.security.csp.has_value());
    EXPECT_FALSE(c.security.freeze_prototype);
    EXPECT_TRUE(c.security.headers.empty());
    EXPECT_EQ(c.frontend_dist, "../src");
    const std::vector<std::string> icons{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                         "icons/icon.icns", "icons/icon.ico"};
    // Vector equality fixes the order of the icons as well as their names.
    EXPECT_EQ(c.bundle_icons, icons);
    // Tested by exclusion: another install mode may be chosen freely, as long as it is not the one
    // with a fixed runtime, and no path for such a runtime may be set.
    EXPECT_NE(c.webview_install_mode, context::WebviewInstallMode::fixed_runtime);
    EXPECT_FALSE(c.fixed_runtime_path.has_value());
    EXPECT_TRUE(c.service_settings.empty());
    EXPECT_EQ(ctx().pattern, context::BridgePattern::brownfield);
    EXPECT_FALSE(ctx().app_icon.has_value());
    EXPECT_NE(ctx().assets, nullptr);
}

TEST(ShippedContext, WindowIconIsTheDecoded32PixelIcon) {
    ASSERT_TRUE(ctx().default_window_icon.has_value());
    const auto& icon = *ctx().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    ASSERT_EQ(icon.rgba.size(), 4096u);
    const auto png = codegen::read_file(QUORVANTA_SOURCE_DIR "/shell/icons/32x32.png");
    ASSERT_TRUE(png.has_value());
    const auto decoded = imaging::decode_png(quorvanta::imaging::byte_view(*png));
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(icon.rgba, decoded->rgba);
}

// The bundle's 128 and 256 pixel PNGs (128x128.png, 128x128@2x.png), for docks.
TEST(ShippedContext, LargeWindowIconsAreTheBundlesLargePngs) {
    const auto& large = ctx().large_window_icons;
    ASSERT_EQ(large.size(), 2u);
    const std::pair<const char*, std::uint32_t> files[] = {{"/shell/icons/128x128.png", 128},
                                                           {"/shell/icons/128x128@2x.png", 256}};
    for (std::size_t i = 0; i < large.size(); ++i) {
        EXPECT_EQ(large[i].width, files[i].second);
        EXPECT_EQ(large[i].height, files[i].second);
        auto decoded = imaging::decode_png(quorvanta::imaging::byte_view(*codegen::read_file(std::string(QUORVANTA_SOURCE_DIR) + files[i].first)));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(large[i].rgba, decoded->rgba) << files[i].first;
    }
}

TEST(ShippedContext, GlobalApiScriptsInOrder) {
    ASSERT_TRUE(ctx().global_api_scripts.has_value());
    // Each section after the ones it builds on.
    const char* files[] = {QUORVANTA_SOURCE_DIR "/shell/src/bridge/js/global_api.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/opener/js/global_api.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/event.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/dpi.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/window.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/webview.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/app.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/path.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/mocks.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/image.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/menu.js",
                           QUORVANTA_SOURCE_DIR "/shell/src/services/js/tray.js"};
    ASSERT_EQ(ctx().global_api_scripts->size(), std::size(files));
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const auto text = codegen::read_file(files[i]);
        ASSERT_TRUE(text.has_value()) << files[i];
        EXPECT_EQ((*ctx().global_api_scripts)[i], *text) << files[i];
    }
}
