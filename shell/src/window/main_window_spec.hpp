#pragma once
// The configuration entry of one window, field for field as the configuration
// file names them (camelCase there, snake_case here), declared by the table in
// window_fields.hpp. Sizes are logical pixels.
#include "support/url.hpp"
#include "window/window_fields.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvanta::window {

// Either an absolute web address or a path inside the local origin.
struct StartAddress {
    std::variant<support::Url, std::string> value;  // Url: external; string: local path
    bool is_external() const { return std::holds_alternative<support::Url>(value); }
};

struct OverflowMargin {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { default_style, fluent_overlay };

struct Position {
    double x = 0;
    double y = 0;
};

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The names a choice has in the configuration file, and its enumerator.
template <typename E>
struct ChoiceName {
    std::string_view text;
    E value;
    std::string_view enumerator;
};
// The enumeration's own name, as generated code spells it.
inline constexpr std::string_view choice_type_name(Theme) { return "Theme"; }
inline constexpr std::string_view choice_type_name(TitleBarStyle) { return "TitleBarStyle"; }
inline constexpr std::string_view choice_type_name(BackgroundThrottling) { return "BackgroundThrottling"; }
inline constexpr std::string_view choice_type_name(ScrollBarStyle) { return "ScrollBarStyle"; }
inline constexpr std::array<ChoiceName<Theme>, 2> choice_names(Theme) {
    return {{{"light", Theme::light, "light"}, {"dark", Theme::dark, "dark"}}};
}
inline constexpr std::array<ChoiceName<TitleBarStyle>, 3> choice_names(TitleBarStyle) {
    return {{{"visible", TitleBarStyle::visible, "visible"},
             {"transparent", TitleBarStyle::transparent, "transparent"},
             {"overlay", TitleBarStyle::overlay, "overlay"}}};
}
inline constexpr std::array<ChoiceName<BackgroundThrottling>, 3> choice_names(BackgroundThrottling) {
    return {{{"disabled", BackgroundThrottling::disabled, "disabled"},
             {"suspend", BackgroundThrottling::suspend, "suspend"},
             {"throttle", BackgroundThrottling::throttle, "throttle"}}};
}
inline constexpr std::array<ChoiceName<ScrollBarStyle>, 2> choice_names(ScrollBarStyle) {
    return {{{"default", ScrollBarStyle::default_style, "default_style"},
             {"fluentOverlay", ScrollBarStyle::fluent_overlay, "fluent_overlay"}}};
}

// The kinds of window field (window_fields.hpp): each names its type here;
// the generator knows how to read and write each.
namespace kind {
struct Label { using type = std::string; };                 // required, letters, digits and - / : _
struct Text { using type = std::string; };
struct OptionalText { using type = std::optional<std::string>; };
struct Flag { using type = bool; };
struct OptionalFlag { using type = std::optional<bool>; };
struct OptionalNumber { using type = std::optional<double>; };
struct Size { using type = double; };                       // greater than 0
struct OptionalSize { using type = std::optional<double>; };
struct Address { using type = StartAddress; };
struct Proxy { using type = std::optional<support::Url>; };  // http or socks5 with a host
struct Overflow { using type = std::optional<std::variant<bool, OverflowMargin>>; };
struct Point { using type = std::optional<Position>; };
struct Color { using type = std::optional<Rgba>; };          // "#rrggbb[aa]" or [r, g, b(, a)]
struct TextList { using type = std::optional<std::vector<std::string>>; };
struct StoreId { using type = std::optional<std::array<std::uint8_t, 16>>; };
template <typename E>
struct Choice { using type = E; };
template <typename E>
struct OptionalChoice { using type = std::optional<E>; };
}  // namespace kind

struct MainWindowSpec {
#define QUORVANTA_DECLARE_FIELD(member, key, kind_, fallback, option, meaning) \
    typename kind::kind_::type member = fallback;
    QUORVANTA_WINDOW_FIELDS(QUORVANTA_DECLARE_FIELD)
#undef QUORVANTA_DECLARE_FIELD
};

}  // namespace quorvanta::window
