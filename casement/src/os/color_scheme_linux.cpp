/*
 * Asks the settings portal on the user's bus for the colour scheme and maps the number to a theme.
 * Each query opens its own connection and closes it on return. A failure at any step ends as no
 * preference.
 */
#include "os/color_scheme.hpp"

#include <systemd/sd-bus.h>

#include <memory>

namespace casement::os {

namespace {

constexpr std::uint64_t portal_timeout_us = 250'000;

using Bus = std::unique_ptr<sd_bus, decltype(&::sd_bus_flush_close_unref)>;
using Message = std::unique_ptr<sd_bus_message, decltype(&::sd_bus_message_unref)>;

// ReadOne (portal version 2) answers the value in one variant; the older
// Read wraps it in a second one.
std::optional<std::uint32_t> read_setting(sd_bus* bus, const char* method) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* raw = nullptr;
    sd_bus_message* request = nullptr;
    int r = ::sd_bus_message_new_method_call(bus, &request, "org.freedesktop.portal.Desktop",
                                             "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                             method);
    // Owned before r is checked, so every return below releases the request.
    Message request_guard(request, &::sd_bus_message_unref);
    // Each step runs only if the one before succeeded, so the single check of r after the call
    // covers all three.
    if (r >= 0) r = ::sd_bus_message_append(request, "ss", "org.freedesktop.appearance", "color-scheme");
    if (r >= 0) r = ::sd_bus_call(bus, request, portal_timeout_us, &error, &raw);
    ::sd_bus_error_free(&error);
    Message reply(raw, &::sd_bus_message_unref);
    if (r < 0) return std::nullopt;
    const bool nested = std::string_view(method) == "Read";
    // Read's answer is a variant holding a variant: the outer one is entered here, after which
    // both methods' replies are read alike. A value that is not an unsigned 32-bit number fails to
    // open as "u".
    if (nested && ::sd_bus_message_enter_container(raw, 'v', "v") < 0) return std::nullopt;
    std::uint32_t value = 0;
    if (::sd_bus_message_enter_container(raw, 'v', "u") < 0 || ::sd_bus_message_read(raw, "u", &value) < 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<WindowTheme> theme_from_color_scheme(std::uint32_t value) {
    if (value == 1) return WindowTheme::dark;
    if (value == 2) return WindowTheme::light;
    return std::nullopt;
}

std::optional<WindowTheme> desktop_color_scheme() {
    sd_bus* raw = nullptr;
    if (::sd_bus_open_user(&raw) < 0) return std::nullopt;
    Bus bus(raw, &::sd_bus_flush_close_unref);
    auto value = read_setting(raw, "ReadOne");
    // Any failure of ReadOne leads here, not only a portal that lacks the method.
    if (!value) value = read_setting(raw, "Read");
    if (!value) return std::nullopt;
    return theme_from_color_scheme(*value);
}

}  // namespace casement::os
