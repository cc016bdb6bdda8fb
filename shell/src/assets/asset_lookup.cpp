/*
 * Maps a request path to a stored file by trying candidate names until one yields bytes.
 * look_up_asset cleans the path once and forms a key for each candidate. An entry that fails to
 * decode counts as absent, so it too falls through to the start page.
 */
#include "assets/asset_lookup.hpp"

#include "support/url.hpp"

#include <array>

namespace quorvanta::assets {

std::string asset_key(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    // The bound includes path.size() so that an empty path still gets one pass; "a//./b\c" gives
    // "/a/b/c".
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        auto component = path.substr(start, end - start);
        if (!component.empty() && component != ".") {
            key += '/';
            key += component;
        }
        start = end + 1;
    }
    return key.empty() ? "/" : key;
}

std::string normalise_request_path(std::string_view raw_path) {
    // One trailing slash goes before decoding, so "/docs/" becomes "docs" and "/" becomes the
    // start page.
    if (raw_path.ends_with('/')) raw_path.remove_suffix(1);
    std::string path = support::percent_decode_lossy(raw_path);
    if (path.empty()) return "index.html";
    if (path.starts_with('/')) path.erase(0, 1);
    return path;
}

std::expected<FoundAsset, LookupFailure> look_up_asset(const AssetStore& store, std::string_view raw_path) {
    std::string path = normalise_request_path(raw_path);
    const std::array candidates{path, path + ".html", path + "/index.html", std::string("index.html")};
    for (const auto& candidate : candidates) {
        std::string key = asset_key(candidate);
        if (auto bytes = store.get(key)) return FoundAsset{std::move(path), std::move(key), std::move(*bytes)};
    }
    return std::unexpected(LookupFailure{std::move(path)});
}

}  // namespace quorvanta::assets
