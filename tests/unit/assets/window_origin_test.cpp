#include "assets/window_origin.hpp"

#include <gtest/gtest.h>

namespace quorvanta::assets {
namespace {

struct Case {
    std::string start_address;
    bool use_https_scheme;
    std::string origin;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.start_address << " https=" << c.use_https_scheme; }

class WindowOrigin : public ::testing::TestWithParam<Case> {};

TEST_P(WindowOrigin, FollowsTheStartAddress) {
    EXPECT_EQ(window_origin(GetParam().start_address, GetParam().use_https_scheme), GetParam().origin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowOrigin,
    ::testing::Values(
        // The main window: the hosted application's origin.
        Case{"https://app.quorvanta.example/", false, "https://app.quorvanta.example"},
        Case{"https://app.quorvanta.example/", true, "https://app.quorvanta.example"},
        Case{"HTTPS://App.Quorvanta.Example/deep/path?q#f", false, "https://app.quorvanta.example"},
        // Ports: only a non-default one is written.
        Case{"https://example.com:443/", false, "https://example.com"},
        Case{"http://example.com:80/", false, "http://example.com"},
        Case{"https://example.com:8443/", false, "https://example.com:8443"},
        Case{"http://localhost:1420/", false, "http://localhost:1420"},
        Case{"http://user:pw@example.com/", false, "http://example.com"},
        Case{"http://[::1]:3000/", false, "http://[::1]:3000"},
        // No origin to speak of.
        Case{"data:text/html,<p>hi</p>", false, "null"},
        Case{"about:blank", false, "null"},
        Case{"file:///home/user/page.html", false, "null"},
        Case{"mailto:someone@example.com", false, "null"},
        Case{"index.html", false, "null"},
        Case{"", false, "null"},
        // Private schemes appear in their http(s)://<scheme>.localhost form.
        Case{"shell://localhost/index.html", false, "http://shell.localhost"},
        Case{"shell://localhost/index.html", true, "https://shell.localhost"},
        Case{"custom://anything/", false, "http://custom.localhost"}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace quorvanta::assets
