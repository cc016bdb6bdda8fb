/*
 * Checks the origin derived from a window's start address and the flag that selects https for
 * private schemes. Web addresses reduce to scheme, host and any non-default port, private schemes
 * take a localhost form, and addresses without a usable origin give the text "null". One
 * parameterised test compares each row of the table with the function's result.
 */
#include "assets/window_origin.hpp"

#include <gtest/gtest.h>

namespace quorvanta::assets {
namespace {

struct OriginCase {
    std::string name;
    std::string start_address;
    bool use_https_scheme;
    std::string origin;
};

// GoogleTest prints this for a failing row, so it shows both inputs and leaves the expected origin
// to the assertion.
std::ostream& operator<<(std::ostream& os, const OriginCase& c) { return os << c.start_address << " https=" << c.use_https_scheme; }

class WindowOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P(WindowOrigin, FollowsTheStartAddress) {
    EXPECT_EQ(window_origin(GetParam().start_address, GetParam().use_https_scheme), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowOrigin,
    ::testing::Values(
        // The main window: the hosted application's origin.
        OriginCase{"hosted", "https://app.quorvanta.example/", false, "https://app.quorvanta.example"},
        OriginCase{"hosted_https_scheme", "https://app.quorvanta.example/", true, "https://app.quorvanta.example"},
        OriginCase{"hosted_lowered", "HTTPS://App.Quorvanta.Example/deep/path?q#f", false,
                   "https://app.quorvanta.example"},
        // Ports: only a non-default one is written.
        OriginCase{"https_default_port", "https://example.com:443/", false, "https://example.com"},
        OriginCase{"http_default_port", "http://example.com:80/", false, "http://example.com"},
        OriginCase{"https_other_port", "https://example.com:8443/", false, "https://example.com:8443"},
        OriginCase{"http_other_port", "http://localhost:1420/", false, "http://localhost:1420"},
        OriginCase{"user_info_dropped", "http://user:pw@example.com/", false, "http://example.com"},
        OriginCase{"ipv6_with_port", "http://[::1]:3000/", false, "http://[::1]:3000"},
        // No origin to speak of.
        OriginCase{"data", "data:text/html,<p>hi</p>", false, "null"},
        OriginCase{"about_blank", "about:blank", false, "null"},
        OriginCase{"file", "file:///home/user/page.html", false, "null"},
        OriginCase{"mailto", "mailto:someone@example.com", false, "null"},
        OriginCase{"relative", "index.html", false, "null"},
        OriginCase{"empty", "", false, "null"},
        // Private schemes appear in their http(s)://<scheme>.localhost form.
        OriginCase{"private_scheme", "shell://localhost/index.html", false, "http://shell.localhost"},
        OriginCase{"private_scheme_https_scheme", "shell://localhost/index.html", true, "https://shell.localhost"},
        OriginCase{"custom_private_scheme", "custom://anything/", false, "http://custom.localhost"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvanta::assets
