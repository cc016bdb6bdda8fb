// The local origin on page URLs from the input, against a small store shaped
// like the start page (HTML with inline scripts, styles, nested assets).
#include "assets/asset_lookup.hpp"
#include "assets/local_origin.hpp"
#include "harness/fuzz_support.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace quorvanta;

namespace {

std::vector<std::uint8_t> compress(std::string_view bytes) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
    out.resize(size);
    return out;
}

struct Store {
    std::map<std::string, std::vector<std::uint8_t>> streams;  // node-based: the store points into it
    std::unique_ptr<assets::AssetStore> store;
};

const Store& store() {
    static const Store s = [] {
        Store s;
        const std::map<std::string, std::string> files{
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
        };
        for (const auto& [key, bytes] : files) s.streams.emplace(key, compress(bytes));
        std::vector<assets::PackedAsset> entries;
        for (const auto& [key, stream] : s.streams) entries.push_back({key, stream});
        s.store = std::make_unique<assets::AssetStore>(
            std::move(entries), std::vector<std::string>{"'sha256-global'"},
            std::map<std::string, std::vector<std::string>>{{"/index.html", {"'sha256-inline'"}}});
        return s;
    }();
    return s;
}

std::vector<assets::LocalOriginSettings> settings() {
    assets::LocalOriginSettings plain{"http://shell.localhost", {}, [] { return std::uint64_t{42}; }};
    assets::LocalOriginSettings strict = plain;
    strict.window_origin = "https://app.quorvanta.example";
    strict.security.csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
    strict.security.headers = {{"X-Frame-Options", "DENY"}};
    return {plain, strict};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto& s = store();

    const std::string key = assets::asset_key(text);
    fuzz::check(key.starts_with('/'), "a key starts with /");
    fuzz::check(key.find("//") == std::string::npos, "a key has no empty component");
    fuzz::check(key.find('\\') == std::string::npos, "a backslash always separates");
    fuzz::check(key == "/" || !key.ends_with('/'), "a key ends with a component");
    fuzz::check(key.find("/./") == std::string::npos && !key.ends_with("/."), "a key has no \".\" component");
    fuzz::check(assets::asset_key(key) == key, "keys are already normal");

    const auto keys = s.store->keys();
    if (auto found = assets::look_up_asset(*s.store, text)) {
        fuzz::check(std::ranges::find(keys, found->key) != keys.end(), "the found key is in the store");
        fuzz::check(found->path == assets::normalise_request_path(text), "the path is the normalised request");
    }

    static const auto all_settings = settings();
    const std::string canonical = assets::canonical_local_url(text);
    for (const auto& setting : all_settings) {
        auto response = assets::serve_local_request(*s.store, setting, canonical);
        fuzz::check(response.status == 200 || response.status == 500, "status is 200 or 500");
        fuzz::check(response.headers.get("Access-Control-Allow-Origin") == setting.window_origin,
                    "every answer names the window's origin");
        fuzz::check(response.headers.get("Content-Type").has_value(), "every answer has a type");
    }
    return 0;
}
