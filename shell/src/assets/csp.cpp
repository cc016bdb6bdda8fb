/*
 * Parses a policy into ordered directives, adds what one HTML document needs, and writes the
 * policy out again. apply_csp drives the work: it swaps each placeholder in the document for a
 * nonce, and the same nonces then go into the matching directive. Both sides must come from the
 * same pass, because a browser compares the attribute with the header. Scripts and styles are
 * handled separately, so neither directive lists the other's nonces.
 */
#include "assets/csp.hpp"

#include "assets/csp_placeholders.hpp"

#include <casement/os.hpp>

#include <algorithm>
#include <array>
#include <cstring>

namespace quorvanta::assets {
namespace {

bool is_csp_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_csp_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !is_csp_space(text[i])) ++i;
        // Trailing whitespace leaves an empty span, which is not a word.
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// Changes ASCII letters only, independent of the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The pointer is valid only until a directive is added, since that may move the vector's storage.
std::vector<std::string>* find_directive(CspDirectives& directives, std::string_view name) {
    for (auto& [n, sources] : directives)
        if (n == name) return &sources;
    return nullptr;
}

// Every occurrence gets its own nonce.
std::vector<std::string> replace_placeholders(std::string& html, std::string_view placeholder,
                                              const std::function<std::uint64_t()>& next_nonce) {
    std::vector<std::string> nonces;
    std::size_t at = 0;
    while ((at = html.find(placeholder, at)) != std::string::npos) {
        nonces.push_back(std::to_string(next_nonce()));
        html.replace(at, placeholder.size(), nonces.back());
        // Resumes after the inserted digits, so replaced text is not scanned again.
        at += nonces.back().size();
    }
    return nonces;
}

void extend_directive(CspDirectives& directives, const std::string& name, const std::vector<std::string>& nonces,
                      const std::vector<std::string>& hashes) {
    // With nothing to add, no directive is created and default-src goes on governing this kind.
    if (nonces.empty() && hashes.empty()) return;
    auto* sources = find_directive(directives, name);
    if (!sources) {
        // A new directive replaces default-src for its kind, so it starts from
        // default-src's sources to keep what the policy already allowed.
        auto* fallback = find_directive(directives, "default-src");
        // The conditional makes a copy of the fallback list before emplace_back can move the
        // storage it sits in. sources is taken afterwards for the same reason.
        directives.emplace_back(name, fallback ? *fallback : std::vector<std::string>{});
        sources = &directives.back().second;
    }
    if (std::ranges::find(*sources, "'self'") == sources->end()) sources->push_back("'self'");
    // Nonces get their prefix and quotes here, while hashes are appended exactly as given. From
    // "default-src ipc:" and nonce 7, a new script-src reads "ipc: 'self' 'nonce-7'".
    for (const auto& nonce : nonces) sources->push_back("'nonce-" + nonce + "'");
    sources->insert(sources->end(), hashes.begin(), hashes.end());
}

}  // namespace

CspDirectives parse_csp(std::string_view policy) {
    CspDirectives directives;
    std::size_t start = 0;
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        auto words = split_words(policy.substr(start, end - start));
        // Empty segments, as from ";;" or a trailing ";", produce no directive.
        if (!words.empty()) {
            auto name = lower(words.front());
            // The first occurrence wins. Names are lowercased before comparing, but sources keep
            // their case, which matters for nonces and hashes.
            if (!find_directive(directives, name))
                directives.emplace_back(std::move(name), std::vector<std::string>(words.begin() + 1, words.end()));
        }
        start = end + 1;
    }
    return directives;
}

// Spacing is normalised on the way through: "a  b;;c" parses and comes back as "a b; c".
std::string serialize_csp(const CspDirectives& directives) {
    std::string out;
    for (const auto& [name, sources] : directives) {
        if (!out.empty()) out += "; ";
        out += name;
        for (const auto& source : sources) out += " " + source;
    }
    return out;
}

CspResult apply_csp(std::string html, const CspInput& input, const std::function<std::uint64_t()>& next_nonce) {
    auto directives = parse_csp(input.policy);
    if (input.allow_modification) {
        auto script_nonces = replace_placeholders(html, script_nonce_placeholder, next_nonce);
        extend_directive(directives, "script-src", script_nonces, input.script_hashes);
        auto style_nonces = replace_placeholders(html, style_nonce_placeholder, next_nonce);
        extend_directive(directives, "style-src", style_nonces, input.style_hashes);
    }
    return {std::move(html), serialize_csp(directives)};
}

std::uint64_t secure_nonce() {
    std::array<std::uint8_t, 8> bytes{};
    casement::os::secure_random(bytes);
    std::uint64_t value = 0;
    // Copying the bytes avoids reading the array through a pointer of another type; byte order
    // does not matter for a random value.
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
}

}  // namespace quorvanta::assets
