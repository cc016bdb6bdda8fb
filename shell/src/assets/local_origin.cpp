/*
 * Turns a web view request into a response built from the asset store. The handler first rewrites
 * the page URL to its canonical form, then the file is looked up, HTML is fitted to the configured
 * content security policy, and headers and body are put together. A missing file, a missing store
 * or a standard exception becomes a plain-text 500. The handler keeps the store and settings alive
 * through its own captures.
 */
#include "assets/local_origin.hpp"

#include "assets/asset_lookup.hpp"
#include "assets/csp.hpp"
#include "assets/mime_type.hpp"
#include "support/ascii.hpp"
#include "support/url.hpp"

#include <algorithm>
#include <exception>
#include <optional>

namespace quorvanta::assets {
namespace {

constexpr std::string_view canonical_prefix = "shell://localhost";

using support::starts_with_nocase;

casement::Bytes to_bytes(std::string_view text) { return casement::Bytes(text.begin(), text.end()); }

casement::SchemeResponse failure(casement::Headers headers, std::string_view message) {
    headers.set("Content-Type", "text/plain");
    return {500, std::move(headers), to_bytes(message)};
}

casement::SchemeResponse serve(const AssetStore& store, const LocalOriginSettings& settings,
                               std::string_view canonical_url, casement::Headers headers) {
    // The query and fragment take no part in the lookup.
    canonical_url = canonical_url.substr(0, canonical_url.find_first_of("?#"));
    // A URL without the canonical prefix leaves this empty, and the lookup then runs on the empty
    // path. With the prefix, a remainder of "/a/b.js?v=2" gives "/a/b.js".
    std::string_view raw_path;
    if (canonical_url.starts_with(canonical_prefix)) raw_path = canonical_url.substr(canonical_prefix.size());

    auto found = look_up_asset(store, raw_path);
    if (!found) return failure(std::move(headers), found.error().message());

    casement::Bytes body;
    std::optional<std::string> policy_header;
    // The key decides here, not the requested path: a request for "/settings" answered by
    // "/index.html" is still HTML and needs the policy. Other files keep their stored bytes
    // untouched.
    if (found->key.ends_with(".html")) {
        std::string html = support::utf8_lossy(
            std::string_view(reinterpret_cast<const char*>(found->bytes.data()), found->bytes.size()));
        if (const auto& policy = settings.security.csp) {
            // The hashes belong to the file that was found. The setting disables modification
            // while the input field allows it, hence the negation.
            CspInput input{*policy, store.csp_hashes(found->key), {},
                           !settings.security.dangerous_disable_asset_csp_modification};
            auto fitted = apply_csp(std::move(html), input, settings.next_nonce ? settings.next_nonce : secure_nonce);
            html = std::move(fitted.html);
            policy_header = std::move(fitted.header);
        }
        body = to_bytes(html);
    } else {
        body = std::move(found->bytes);
    }
    // The type follows the requested path, not the key that answered it.
    headers.set("Content-Type", std::string(choose_mime_type(found->path, body)));
    if (policy_header) headers.set("Content-Security-Policy", std::move(*policy_header));
    return {200, std::move(headers), std::move(body)};
}

}  // namespace

// After the host, ":8080/a?b" becomes "/a?b", and a port with nothing behind it leaves an empty
// rest. The scheme and host match in any letter case.
std::string canonical_local_url(std::string_view page_url) {
    for (std::string_view prefix : {std::string_view("http://shell.localhost"), std::string_view("https://shell.localhost")}) {
        if (!starts_with_nocase(page_url, prefix)) continue;
        auto rest = page_url.substr(prefix.size());
        // A port, if the engine kept one, is not part of the path.
        if (rest.starts_with(':')) rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
        // Other text here means a longer host name that merely begins with the prefix, so the URL
        // is returned unchanged.
        if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') break;
        return std::string(canonical_prefix) + std::string(rest);
    }
    return std::string(page_url);
}

casement::SchemeResponse serve_local_request(const AssetStore& store, const LocalOriginSettings& settings,
                                             std::string_view canonical_url) {
    casement::Headers headers;
    for (const auto& [name, value] : settings.security.headers) headers.add(name, value);
    // Set after the configured headers, so that the window's origin is applied last.
    headers.set("Access-Control-Allow-Origin", settings.window_origin);
    // Nothing may escape into the engine's event loop; a failure is a 500 like a missing file.
    try {
        // The headers are copied, not moved, because the catch block still needs them for the
        // failure response.
        return serve(store, settings, canonical_url, headers);
    } catch (const std::exception& e) {
        return failure(std::move(headers), e.what());
    }
}

casement::SchemeHandler make_local_origin_handler(std::shared_ptr<const AssetStore> store,
                                                  LocalOriginSettings settings) {
    return [store = std::move(store), settings = std::move(settings)](casement::WebView&, casement::SchemeRequest request,
                                                                      casement::SchemeResponder responder) {
        // This reply carries the allowed origin but none of the configured headers.
        if (!store) return responder.respond(failure({{"Access-Control-Allow-Origin", settings.window_origin}},
                                                     "no asset store"));
        responder.respond(serve_local_request(*store, settings, canonical_local_url(request.url)));
    };
}

}  // namespace quorvanta::assets
