#pragma once
// From a request path to a stored file: normalisation, key formation and the
// fallback to the start page.
#include "assets/asset_store.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace quorvanta::assets {

struct FoundAsset {
    std::string path;  // the requested path after normalisation, e.g. "assets/logo.svg"
    std::string key;   // the key that was found, e.g. "/index.html"
    Bytes bytes;
};

struct LookupFailure {
    std::string path;  // the normalised path
    std::string message() const { return "asset not found: " + path; }
};

// "/" plus the path's components joined by "/": both "/" and "\" separate,
// empty and "." components are dropped, ".." stays a literal component.
std::string asset_key(std::string_view path);

// Normalises a raw URL path (still percent-encoded) the way the local origin does.
std::string normalise_request_path(std::string_view raw_path);

// Tries the path, path.html, path/index.html and index.html, in that order.
std::expected<FoundAsset, LookupFailure> look_up_asset(const AssetStore& store, std::string_view raw_path);

}  // namespace quorvanta::assets
