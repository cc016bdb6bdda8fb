// The local origin on page URLs from the input, against a small store shaped
// like the start page (HTML with inline scripts, styles, nested assets).
#include "assets/asset_lookup.hpp"
#include "assets/local_origin.hpp"
#include "harness/fuzz_support.hpp"
#include "test_store.hpp"

#include <algorithm>

using namespace quorvanta;

namespace {

// Built on the first call and shared by all later inputs, so it must stay unchanged between them.
// The entries include an empty file, a nested index page and a binary one whose explicit length of
// 10 keeps its trailing zero bytes.
const assets::AssetStore& store() {
    static const assets::testing::TestStore s(
        {
            {"/index.html",
             "<!doctype html>\n<html><head><meta charset=\"utf-8\"><script>window.a = 1;</script>"
             "<style>body{}</style></head><body><script type=\"module\" src=\"/main.js\"></script></body></html>\n"},
            {"/main.js", "const { callCommand } = window.__SHELL__.core;\n"},
            {"/styles.css", ".logo:hover { filter: none; }\n"},
            {"/assets/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n"},
            {"/docs/index.html", "<html><body>docs</body></html>"},
            {"/about.html", "<p>about</p>"},
            {"/data.json", "{\"a\":1}"},
            {"/blob", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
            {"/empty.txt", ""},
        },
        {}, {"'sha256-global'"}, {{"/index.html", {"'sha256-inline'"}}});
    return *s;
}

std::vector<assets::LocalOriginSettings> settings() {
    // The callback returns a constant so that the same input gives the same response on each run.
    assets::LocalOriginSettings plain{"http://shell.localhost", {}, [] { return std::uint64_t{42}; }};
    // Copied from the plain settings, so the two differ just in the origin, policy and extra
    // header set below.
    assets::LocalOriginSettings strict = plain;
    strict.window_origin = "https://app.quorvanta.example";
    strict.security.csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
    strict.security.headers = {{"X-Frame-Options", "DENY"}};
    return {plain, strict};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const assets::AssetStore& local = store();

    // The key is computed for arbitrary text, whether or not the store holds such an asset, and
    // the checks below describe its normal form.
    const std::string key = assets::asset_key(text);
    fuzz::check(key.starts_with('/'), "a key starts with /");
    fuzz::check(key.find("//") == std::string::npos, "a key has no empty component");
    fuzz::check(key.find('\\') == std::string::npos, "a backslash always separates");
    // The root is the one key allowed to end with a slash.
    fuzz::check(key == "/" || !key.ends_with('/'), "a key ends with a component");
    // Two tests are needed: the first finds the component in the middle, the second at the end. A
    // name that merely begins with a dot, as in "/.well-known", passes both.
    fuzz::check(key.find("/./") == std::string::npos && !key.ends_with("/."), "a key has no \".\" component");
    // Normalising a second time must change nothing, or a key would stop matching itself when
    // passed through again.
    fuzz::check(assets::asset_key(key) == key, "keys are already normal");

    const auto keys = local.keys();
    // Finding nothing is a valid outcome. A found key is compared with the store's own list and
    // the path with the request, as two separate checks.
    if (auto found = assets::look_up_asset(local, text)) {
        fuzz::check(std::ranges::find(keys, found->key) != keys.end(), "the found key is in the store");
        fuzz::check(found->path == assets::normalise_request_path(text), "the path is the normalised request");
    }

    static const auto all_settings = settings();
    // Computed once, so both settings answer the same URL.
    const std::string canonical = assets::canonical_local_url(text);
    for (const auto& setting : all_settings) {
        // Served even when the lookup above found nothing, so text that names no asset must also
        // end in one of the two statuses.
        auto response = assets::serve_local_request(local, setting, canonical);
        fuzz::check(response.status == 200 || response.status == 500, "status is 200 or 500");
        // The header is optional, so a missing one fails this comparison as well as a wrong one.
        fuzz::check(response.headers.get("Access-Control-Allow-Origin") == setting.window_origin,
                    "every answer names the window's origin");
        fuzz::check(response.headers.get("Content-Type").has_value(), "every answer has a type");
    }
    return 0;
}
