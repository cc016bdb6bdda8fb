/*
 * Guesses a content type by running tests from the most distinctive to the loosest and returning
 * the first match. The table of fixed signatures is tried first, then container formats whose type
 * sits deeper in the header, then weaker binary hints, and text forms last. The helpers share one
 * bounds-checked comparison, so short or empty input simply fails to match. The returned views
 * point at string literals and stay valid after the input is gone.
 */
#include "assets/content_sniff.hpp"

#include "support/ascii.hpp"

#include <array>
#include <string_view>

namespace quorvanta::assets {
namespace {

using namespace std::string_view_literals;

// A view over the same bytes, not a copy; the length is explicit, so NUL bytes inside the data do
// not end it.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The size test comes first because substr throws when the offset lies beyond the end of the text.
bool has_at(std::string_view text, std::size_t offset, std::string_view signature) {
    return text.size() >= offset + signature.size() && text.substr(offset, signature.size()) == signature;
}

// The signatures are written as sv literals so that embedded NULs count towards their length.
// Built from a plain C string, "II*\0" would shrink to three bytes and match more than it should.
struct Signature {
    std::size_t offset;
    std::string_view bytes;
    std::string_view type;
};

// Plain prefix signatures, checked in order. Longer, more specific ones come
// before the shorter ones they share a prefix with.
constexpr std::array prefix_signatures{
    // images
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{0, "II*\0"sv, "image/tiff"},
    Signature{0, "MM\0*"sv, "image/tiff"},
    Signature{0, "\0\0\1\0"sv, "image/vnd.microsoft.icon"},
    Signature{0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    Signature{0, "\xff\x0a"sv, "image/jxl"},
    // audio
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "fLaC"sv, "audio/flac"},
    Signature{0, "MThd"sv, "audio/midi"},
    Signature{0, "#!AMR"sv, "audio/amr"},
    // video
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    Signature{0, "FLV\1"sv, "video/x-flv"},
    // fonts
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "\0\1\0\0\0"sv, "font/ttf"},
    Signature{0, "OTTO"sv, "font/otf"},
    // archives
    Signature{0, "PK\3\4"sv, "application/zip"},
    Signature{0, "PK\5\6"sv, "application/zip"},
    Signature{0, "\x1f\x8b"sv, "application/gzip"},
    Signature{0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    Signature{0, "Rar!\x1a\x07"sv, "application/vnd.rar"},
    Signature{0, "BZh"sv, "application/x-bzip2"},
    Signature{0, "\xfd" "7zXZ\0"sv, "application/x-xz"},
    Signature{0, "\x28\xb5\x2f\xfd"sv, "application/zstd"},
    Signature{257, "ustar"sv, "application/x-tar"},
    Signature{0, "!<arch>\n"sv, "application/x-archive"},
    // documents
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "{\\rtf"sv, "application/rtf"},
    Signature{0, "%!PS"sv, "application/postscript"},
    Signature{0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "application/x-ole-storage"},
    Signature{0, "SQLite format 3\0"sv, "application/vnd.sqlite3"},
    // executables
    Signature{0, "\x7f" "ELF"sv, "application/x-executable"},
    Signature{0, "\0asm"sv, "application/wasm"},
    Signature{0, "\xfe\xed\xfa\xce"sv, "application/x-mach-binary"},
    Signature{0, "\xfe\xed\xfa\xcf"sv, "application/x-mach-binary"},
    Signature{0, "\xce\xfa\xed\xfe"sv, "application/x-mach-binary"},
    Signature{0, "\xcf\xfa\xed\xfe"sv, "application/x-mach-binary"},
    Signature{0, "\xca\xfe\xba\xbe"sv, "application/java-vm"},
    Signature{0, "dex\n"sv, "application/vnd.android.dex"},
};

// The RIFF container: the form type at offset 8 says what is inside.
std::optional<std::string_view> sniff_riff(std::string_view text) {
    // Bytes 4 to 7 are not examined. An unlisted form type gives no answer here, and the caller
    // goes on to its remaining tests.
    if (!has_at(text, 0, "RIFF")) return std::nullopt;
    if (has_at(text, 8, "WEBP")) return "image/webp";
    if (has_at(text, 8, "WAVE")) return "audio/wav";
    if (has_at(text, 8, "AVI ")) return "video/x-msvideo";
    return std::nullopt;
}

// ISO base media files: "ftyp" at offset 4, then the major brand.
std::optional<std::string_view> sniff_iso_media(std::string_view text) {
    // The brand fills bytes 8 to 11, so anything under 12 bytes cannot be classified.
    if (!has_at(text, 4, "ftyp") || text.size() < 12) return std::nullopt;
    auto brand = text.substr(8, 4);
    if (brand == "avif" || brand == "avis") return "image/avif";
    if (brand == "heic" || brand == "heix" || brand == "mif1") return "image/heif";
    if (brand == "qt  ") return "video/quicktime";
    if (brand == "M4A " || brand == "M4B ") return "audio/mp4";
    // A prefix test, so "3gp4" and "3g2a" both land here.
    if (brand.starts_with("3g")) return "video/3gpp";
    // Any brand not picked out above, such as "isom", is reported as MP4.
    return "video/mp4";
}

// In the frame sync test, the mask 0xe6 keeps the three sync bits and the two layer bits of the
// second byte. 0xfb gives 0xe2 and passes, while the 0xfe of a UTF-16 byte-order mark gives 0xe6
// and does not.
std::optional<std::string_view> sniff_binary_misc(std::string_view text) {
    // A bare "BM" or "MZ" is too common at the start of text; ask for more.
    if (has_at(text, 0, "BM") && text.size() >= 26 && text.substr(6, 4) == "\0\0\0\0"sv) return "image/bmp";
    if (has_at(text, 0, "MZ") && text.size() >= 64) return "application/vnd.microsoft.portable-executable";
    // MPEG audio frame sync without an ID3 tag.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xff &&
        (static_cast<unsigned char>(text[1]) & 0xe6) == 0xe2)
        return "audio/mpeg";
    return std::nullopt;
}

using support::ascii_lower;
using support::starts_with_nocase;

// HTML and XML after optional byte-order mark and whitespace, as browsers sniff them.
std::optional<std::string_view> sniff_markup(std::string_view text) {
    if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
    std::size_t start = text.find_first_not_of(" \t\n\r\f");
    // Blank text ends here; start would otherwise be npos and unusable as a prefix length.
    if (start == std::string_view::npos) return std::nullopt;
    text.remove_prefix(start);
    // This match is case-sensitive, unlike the tag names below.
    if (text.starts_with("<?xml")) return "application/xml";
    // A tag name must end at a space or ">" so that e.g. "<p" does not claim "<path".
    constexpr std::array html_tags{"<!doctype html"sv, "<html"sv, "<head"sv, "<script"sv, "<iframe"sv, "<h1"sv,
                                   "<div"sv,           "<font"sv, "<table"sv, "<a"sv,      "<style"sv,  "<title"sv,
                                   "<b"sv,             "<body"sv, "<br"sv,    "<p"sv};
    for (auto tag : html_tags) {
        // Text that ends right after the tag name is passed over, since there is no following
        // character to read.
        if (!starts_with_nocase(text, tag) || text.size() == tag.size()) continue;
        // For "<br>", the entry "<b" matches first but is followed by "r", so the loop moves on
        // until "<br" is found followed by ">".
        char after = text[tag.size()];
        if (after == ' ' || after == '>' || after == '\t' || after == '\n' || after == '\r' || after == '\f')
            return "text/html";
    }
    // A comment opener needs no terminator after it, so it stays out of the tag list.
    if (text.starts_with("<!--")) return "text/html";
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
    auto text = as_text(bytes);
    // Table order decides between overlapping signatures. "#!AMR" is found here as audio, before
    // the general "#!" test below can call it a shell script.
    for (const auto& signature : prefix_signatures)
        if (has_at(text, signature.offset, signature.bytes)) return signature.type;
    if (auto type = sniff_riff(text)) return type;
    if (auto type = sniff_iso_media(text)) return type;
    if (auto type = sniff_binary_misc(text)) return type;
    // Tested on the raw text, so "#!" has to be the very first two bytes; only the markup test
    // skips a byte-order mark and whitespace.
    if (text.starts_with("#!")) return "text/x-shellscript";
    return sniff_markup(text);
}

}  // namespace quorvanta::assets
