/*
 * Settles a reply's content type from the file's bytes first and its path second, so that callers
 * get a type for every file.
 */
#include "assets/mime_type.hpp"

#include "assets/content_sniff.hpp"

#include <array>
#include <utility>

namespace quorvanta::assets {

std::string_view mime_type_for_extension(std::string_view requested_path) {
    // The whole path is searched, so "/v1.2/notes" yields "2/notes", which is no row of the table
    // and ends as text/html.
    auto dot = requested_path.rfind('.');
    auto extension = dot == std::string_view::npos ? requested_path : requested_path.substr(dot + 1);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> table{{
        {"bin", "application/octet-stream"},
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    }};
    for (const auto& [ext, type] : table)
        if (ext == extension) return type;
    return "text/html";  // anything else
}

std::string_view choose_mime_type(std::string_view requested_path, std::span<const std::uint8_t> bytes) {
    if (!requested_path.ends_with(".svg")) {
        auto sniffed = sniff_content_type(bytes);
        // Stylesheets and scripts are plain text too, so a "text/plain" verdict is dropped and
        // "site.css" still gets text/css; another sniffed type beats the extension.
        if (sniffed && *sniffed != "text/plain") return *sniffed;
    }
    return mime_type_for_extension(requested_path);
}

}  // namespace quorvanta::assets
