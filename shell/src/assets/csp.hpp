#pragma once
// Fits a configured content security policy to one served HTML document:
// nonces for the placeholders in its text, hashes of its scripts.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvanta::assets {

// Directives in the order written; a repeated directive is dropped, as browsers ignore it.
using CspDirectives = std::vector<std::pair<std::string, std::vector<std::string>>>;

CspDirectives parse_csp(std::string_view policy);
std::string serialize_csp(const CspDirectives& directives);

struct CspInput {
    std::string_view policy;
    std::vector<std::string> script_hashes;
    std::vector<std::string> style_hashes;
    bool allow_modification = true;  // false: placeholders and directives stay as written
};

struct CspResult {
    std::string html;    // the document with its placeholders replaced
    std::string header;  // the Content-Security-Policy value
};

// next_nonce is asked once per placeholder occurrence.
CspResult apply_csp(std::string html, const CspInput& input, const std::function<std::uint64_t()>& next_nonce);

// A nonce from the OS's secure random source: 8 bytes read as one unsigned number.
std::uint64_t secure_nonce();

}  // namespace quorvanta::assets
