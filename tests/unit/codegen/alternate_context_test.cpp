// The context generated from a configuration that sets what the shipped one
// leaves at its defaults: every kind of value must reach the record intact.
#include "context/shell_context.hpp"

#include <gtest/gtest.h>

using namespace quorvanta;

namespace {
// Built on first use and then shared read-only by the tests below, so none of them depends on the
// order in which they run.
const context::ShellContext& ctx() {
    static const context::ShellContext c = context::make_shell_context();
    return c;
}
}  // namespace

// With the switch off the optional itself is empty, which differs from holding an empty list of
// scripts.
TEST(AlternateContext, GlobalSwitchOffLeavesNoScripts) {
    EXPECT_FALSE(ctx().config.with_global_api);
    EXPECT_FALSE(ctx().global_api_scripts.has_value());
}

TEST(AlternateContext, FixedRuntimeModeAndPathAreCarried) {
    EXPECT_EQ(ctx().config.webview_install_mode, context::WebviewInstallMode::fixed_runtime);
    EXPECT_EQ(ctx().config.fixed_runtime_path, std::optional<std::string>("runtime/engine"));
}

// The parsed form stores the labels without their leading - and +, while config.version keeps the
// text as it was configured.
TEST(AlternateContext, VersionWithLabelsIsParsed) {
    EXPECT_EQ(ctx().product.version, (context::SemVer{2, 10, 3, "rc.1", "build.7"}));
    EXPECT_EQ(ctx().config.version, "2.10.3-rc.1+build.7");
}

TEST(AlternateContext, WindowIconIsTheFirst32PixelPng) {
    ASSERT_TRUE(ctx().default_window_icon.has_value());
    EXPECT_EQ(ctx().default_window_icon->width, 32u);
    // 32 x 32 pixels at 4 bytes each make 4096 bytes.
    EXPECT_EQ(ctx().default_window_icon->rgba.size(), 4096u);
}

TEST(AlternateContext, SecurityAndServiceSettings) {
    const auto& s = ctx().config.security;
    EXPECT_EQ(s.csp, std::optional<std::string>("default-src 'self'"));
    EXPECT_TRUE(s.freeze_prototype);
    // Compared as an ordered list of pairs, so a change in header order fails as well as a change
    // in content.
    const std::vector<std::pair<std::string, std::string>> headers{{"Cross-Origin-Opener-Policy", "same-origin"},
                                                                   {"X-Content-Type-Options", "nosniff"}};
    EXPECT_EQ(s.headers, headers);
    ASSERT_EQ(ctx().config.service_settings.count("opener"), 1u);
    // A service's settings are carried as JSON text, so this comparison also depends on spacing
    // and key order.
    EXPECT_EQ(ctx().config.service_settings.at("opener"), R"({"requireLiteralLeadingDot":false})");
}

TEST(AlternateContext, FirstWindowCarriesEveryKindOfValue) {
    ASSERT_EQ(ctx().config.windows.size(), 2u);
    const auto& w = ctx().config.windows[0];
    EXPECT_EQ(w.label, "first");
    // Fatal on purpose: std::get<std::string> below throws if the variant holds an external
    // address instead.
    ASSERT_FALSE(w.url.is_external());
    EXPECT_EQ(std::get<std::string>(w.url.value), "start/index.html");
    EXPECT_EQ(w.x, std::optional<double>(-20.5));
    EXPECT_EQ(w.y, std::optional<double>(40));
    EXPECT_EQ(w.width, 800);
    EXPECT_EQ(w.height, 600);
    EXPECT_EQ(w.min_width, std::optional<double>(300));
    // Only the minimum is given, so the maximum must stay unset and not turn into a zero or a copy
    // of another bound.
    EXPECT_FALSE(w.max_width.has_value());
    ASSERT_TRUE(w.prevent_overflow.has_value());
    // prevent_overflow holds either a margin or a plain flag. This window covers the margin, the
    // second window covers the flag.
    const auto& margin = std::get<window::OverflowMargin>(*w.prevent_overflow);
    EXPECT_EQ(margin.width, 10u);
    EXPECT_EQ(margin.height, 20u);
    EXPECT_EQ(w.theme, std::optional<window::Theme>(window::Theme::dark));
    EXPECT_EQ(w.title_bar_style, window::TitleBarStyle::overlay);
    ASSERT_TRUE(w.traffic_light_position.has_value());
    EXPECT_EQ(w.traffic_light_position->y, 6.5);
    EXPECT_EQ(w.window_effects, (std::optional<std::vector<std::string>>({"mica", "tabbed"})));
    ASSERT_TRUE(w.proxy_url.has_value());
    EXPECT_EQ(w.proxy_url->scheme, "socks5");
    EXPECT_EQ(w.proxy_url->port, std::optional<std::uint16_t>(1080));
    EXPECT_EQ(w.devtools, std::optional<bool>(true));
    ASSERT_TRUE(w.background_color.has_value());
    EXPECT_EQ(w.background_color->g, 0x20);
    EXPECT_EQ(w.background_color->a, 0x80);
    EXPECT_EQ(w.background_throttling, std::optional(window::BackgroundThrottling::suspend));
    ASSERT_TRUE(w.data_store_identifier.has_value());
    // The byte at index 15 has the highest value a byte can hold, so a signed conversion on the
    // way would show here.
    EXPECT_EQ((*w.data_store_identifier)[15], 255);
    EXPECT_EQ(w.scroll_bar_style, window::ScrollBarStyle::fluent_overlay);
    // Quotes, a backslash and a two-byte UTF-8 character must all survive being written into
    // generated source and compiled again.
    EXPECT_EQ(w.user_agent, std::optional<std::string>("Alt \"quoted\" agent\\ \xc3\xa9"));
    EXPECT_EQ(w.title, window::MainWindowSpec{}.title);  // left to the shell's default
}

TEST(AlternateContext, SecondWindowKeepsOrderAndExternalAddress) {
    // at() throws when there is no second window, so this test needs no size check of its own.
    const auto& w = ctx().config.windows.at(1);
    EXPECT_EQ(w.label, "second");
    EXPECT_FALSE(w.create);
    ASSERT_TRUE(w.url.is_external());
    const auto& url = std::get<support::Url>(w.url.value);
    EXPECT_EQ(url.host, "b.example");
    EXPECT_EQ(url.port, std::optional<std::uint16_t>(8443));
    EXPECT_EQ(url.query, std::optional<std::string>("y"));
    // The optional is checked before the value inside it, because a present false and an absent
    // setting are different things.
    ASSERT_TRUE(w.prevent_overflow.has_value());
    EXPECT_TRUE(std::get<bool>(*w.prevent_overflow));
}
