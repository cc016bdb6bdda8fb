#pragma once
// The local origin: serves the AssetStore to web views under the private
// scheme "shell" (http://shell.localhost/ or https://shell.localhost/).
#include "assets/asset_store.hpp"
#include "context/shell_context.hpp"

#include <casement/http.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvanta::assets {

inline constexpr std::string_view local_scheme = "shell";

// What one local-origin handler answers with; fixed when its web view is made.
struct LocalOriginSettings {
    std::string window_origin;  // sent as Access-Control-Allow-Origin
    context::SecurityConfig security;
    std::function<std::uint64_t()> next_nonce;  // empty: the OS's secure random source
};

// "http(s)://shell.localhost/p?q" -> "shell://localhost/p?q"; other text is returned unchanged.
std::string canonical_local_url(std::string_view page_url);

// Answers one request given in the canonical "shell://localhost/..." form.
casement::SchemeResponse serve_local_request(const AssetStore& store, const LocalOriginSettings& settings,
                                             std::string_view canonical_url);

// The handler to register under local_scheme. It shares ownership of the
// store, which it only reads; without a store every request gets a 500.
casement::SchemeHandler make_local_origin_handler(std::shared_ptr<const AssetStore> store,
                                                  LocalOriginSettings settings);

}  // namespace quorvanta::assets
