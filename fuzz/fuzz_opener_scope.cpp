// Opener scopes and URL patterns on input split into lines:
//   pattern "\n" URL or path ["\n" a scope entry as JSON]
#include "bridge/access/url_pattern.hpp"
#include "opener/opener_scope.hpp"
#include "harness/fuzz_support.hpp"
#include "support/url.hpp"

#include <casement/lexical_path.hpp>

using namespace quorvanta;
using nlohmann::json;

namespace {

// Puts the entries in the global scopes and nowhere else. A refused entry comes back as nullopt
// once its error prefix is checked, so each caller decides whether refusal is acceptable: the
// string patterns below must decode, the free-form JSON entry need not.
std::optional<opener::OpenerScope> decode(std::vector<json> allow, std::vector<json> deny) {
    bridge::CallScopes scopes;
    scopes.global.allow = std::move(allow);
    scopes.global.deny = std::move(deny);
    auto scope = opener::decode_call_scopes(scopes);
    if (!scope) {
        fuzz::check(scope.error().starts_with("error deserializing scope: "), "failures carry the prefix");
        return std::nullopt;
    }
    return std::move(*scope);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [pattern, rest] = fuzz::split_line(fuzz::as_text(data, size));
    auto [subject, entry_text] = fuzz::split_line(rest);

    // The match result is discarded: for arbitrary text there is no expected answer, so this step
    // only exercises the parser and matcher on the raw bytes.
    if (auto url_pattern = bridge::access::UrlPattern::parse(pattern)) {
        if (auto url = support::Url::parse(subject)) (void)url_pattern->matches(*url);
    }

    // The scope matchers take JSON strings; invalid UTF-8 cannot be one.
    const std::string pattern_text = support::utf8_lossy(pattern);
    // A relative subject is resolved against the first base. The second call uses another base on
    // purpose: an absolute path must come back unchanged, whatever the base.
    const std::string path = casement::lexically_absolute(subject, "/home/user");
    fuzz::check(path.starts_with('/'), "a normalised path is absolute");
    fuzz::check(casement::lexically_absolute(path, "/elsewhere") == path, "normalising is idempotent");

    const std::optional<std::string> with_program = "firefox";
    // One pattern is tried as {"url": pattern} and then as {"path": pattern}, so each form can be
    // shown not to admit the other kind of subject.
    for (const char* form : {"url", "path"}) {
        const json entry{{form, pattern_text}};
        auto allowed = decode({entry}, {});
        fuzz::check(allowed.has_value(), "a string pattern always decodes");
        const bool url_ok = opener::url_admitted(*allowed, subject, std::nullopt);
        const bool path_ok = opener::path_admitted(*allowed, path, std::nullopt);
        fuzz::check(!(url_ok && std::string_view(form) == "path"), "path entries never admit URLs");
        fuzz::check(!(path_ok && std::string_view(form) == "url"), "URL entries never admit paths");
        // The entry names no program, so asking for one must be refused even where the pattern
        // itself matches.
        fuzz::check(!opener::url_admitted(*allowed, subject, with_program), "the default rule refuses a program");

        // The same entry in deny always wins.
        auto both = decode({entry}, {entry});
        fuzz::check(both.has_value(), "a string pattern always decodes");
        fuzz::check(!opener::url_admitted(*both, subject, std::nullopt), "deny wins over allow for URLs");
        fuzz::check(!opener::path_admitted(*both, path, std::nullopt), "deny wins over allow for paths");
    }

    if (!entry_text.empty()) {
        // With exceptions off, malformed JSON yields a discarded value, which ends the run quietly
        // instead of aborting it.
        json value = json::parse(entry_text, nullptr, /*allow_exceptions=*/false);
        if (!value.is_discarded()) {
            if (auto entry = opener::decode_scope_entry(value); entry) {
                if (auto scope = decode({value}, {})) {
                    (void)opener::url_admitted(*scope, subject, with_program);
                    (void)opener::path_admitted(*scope, path, with_program);
                }
            }
        }
    }
    return 0;
}
