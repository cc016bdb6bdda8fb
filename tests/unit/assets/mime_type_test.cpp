/*
 * Pins down how a content type is found: sniff_content_type names one from a buffer's bytes or
 * returns nothing, and choose_mime_type weighs that answer against the path's extension. A
 * parameterised table feeds the sniffer one buffer per signature and then near misses. Another
 * test reads real web files from QUORVANTA_WEB_DIR, and the last walks pairs of path and content
 * through the combined choice.
 */
#include "assets/content_sniff.hpp"
#include "assets/mime_type.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace quorvanta::assets {
namespace {

// The span borrows the string's storage and is valid only while s lives. Passing a temporary, as
// the calls with file_text do, works because the temporary lasts until the end of the full
// expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string file_text(const std::string& path) {
    // Binary mode keeps CRLF and other bytes unchanged on platforms that translate line ends. A
    // file that can't be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Sniff {
    std::string name;
    std::string bytes;
    std::optional<std::string> type;
};

class Sniffer : public ::testing::TestWithParam<Sniff> {};

TEST_P(Sniffer, RecognisesSignatures) {
    auto type = sniff_content_type(bytes_of(GetParam().bytes));
    // The result is rebuilt as an optional string so that both sides compare as text, and "no
    // type" is nullopt rather than an empty string.
    EXPECT_EQ(type ? std::optional<std::string>(*type) : std::nullopt, GetParam().type);
}

std::string tar_header() {
    // Tar has no mark at offset 0: "ustar" sits at byte 257 of a 512-byte header block. The rest
    // stays zero, so nothing at the front gives the type away.
    std::string s(512, '\0');
    s.replace(257, 5, "ustar");
    return s;
}

using namespace std::string_literals;

// The s suffix takes the length from the literal and so keeps embedded NULs; without it the ico
// buffer, which starts with one, would be empty. Literals such as "\x7f" "ELF" are split because a
// hex escape swallows every hex digit after it, here the E. Row names become test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Sniffer,
    ::testing::Values(
        Sniff{"png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
        Sniff{"jpeg", "\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg"},
        Sniff{"gif", "GIF89a\1\0\1\0", "image/gif"},
        Sniff{"webp", "RIFF\x24\0\0\0WEBPVP8 "s, "image/webp"},
        Sniff{"ico", "\0\0\1\0\1\0\x20\x20"s, "image/vnd.microsoft.icon"},
        Sniff{"bmp", "BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0"s, "image/bmp"},
        Sniff{"avif", "\0\0\0\x1c" "ftypavif\0\0\0\0"s, "image/avif"},
        Sniff{"wav", "RIFF\x24\0\0\0WAVEfmt "s, "audio/wav"},
        Sniff{"mp3_id3", "ID3\3\0\0\0\0\0\0"s, "audio/mpeg"},
        Sniff{"ogg", "OggS\0\2"s, "audio/ogg"},
        Sniff{"flac", "fLaC\0\0\0\x22"s, "audio/flac"},
        Sniff{"mp4", "\0\0\0\x20" "ftypisom\0\0\2\0"s, "video/mp4"},
        Sniff{"webm", "\x1a\x45\xdf\xa3\x9f\x42\x86\x81"s, "video/webm"},
        Sniff{"woff2", "wOF2\0\1\0\0"s, "font/woff2"},
        Sniff{"ttf", "\0\1\0\0\0\x10\0\x80"s, "font/ttf"},
        Sniff{"zip", "PK\3\4\x14\0"s, "application/zip"},
        Sniff{"gzip", "\x1f\x8b\x08\0"s, "application/gzip"},
        Sniff{"tar", tar_header(), "application/x-tar"},
        Sniff{"pdf", "%PDF-1.7\n", "application/pdf"},
        Sniff{"elf", "\x7f" "ELF\2\1\1"s, "application/x-executable"},
        Sniff{"wasm", "\0asm\1\0\0\0"s, "application/wasm"},
        Sniff{"shell_script", "#!/bin/sh\necho hi\n", "text/x-shellscript"},
        Sniff{"xml", "<?xml version=\"1.0\"?><a/>", "application/xml"},
        Sniff{"doctype_any_case", "<!DocType HTML>\r\n<html>", "text/html"},
        Sniff{"html_after_bom_and_space", "\xef\xbb\xbf \r\n<html lang=\"en\">", "text/html"},
        Sniff{"paragraph", "<p>hi</p>", "text/html"},
        // Text that merely looks similar is not guessed.
        Sniff{"svg_is_not_html", "<svg viewBox=\"0 0 1 1\"></svg>", std::nullopt},
        Sniff{"path_is_not_paragraph", "<path d=\"M0 0\"/>", std::nullopt},
        Sniff{"bold_needs_end", "<b", std::nullopt},
        Sniff{"script_text", "const { a } = b;\r\n", std::nullopt},
        Sniff{"style_sheet", ".logo:hover {\r\n}\r\n", std::nullopt},
        Sniff{"bm_word", "BMW cars", std::nullopt},
        Sniff{"mz_word", "MZ", std::nullopt},
        Sniff{"plain", "hello", std::nullopt},
        Sniff{"empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(Sniffer, KnowsTheStartPageAndNoneOfItsOtherFiles) {
    const std::string dir = QUORVANTA_WEB_DIR;
    EXPECT_EQ(sniff_content_type(bytes_of(file_text(dir + "/index.html"))), "text/html");
    for (const char* file : {"/main.js", "/styles.css", "/assets/framework.svg", "/assets/javascript.svg"}) {
        auto content = file_text(dir + file);
        // Empty content also sniffs to nullopt, so without this check a wrong path would let the
        // next line pass unnoticed.
        ASSERT_FALSE(content.empty()) << file;
        EXPECT_EQ(sniff_content_type(bytes_of(content)), std::nullopt) << file;
    }
}

struct Choice {
    std::string path;
    std::string bytes;
    std::string type;
};

TEST(MimeType, SniffedTypeFirstUnlessSvgThenExtension) {
    const std::string png = "\x89PNG\r\n\x1a\n"s;
    // Content "x" matches no signature, so those rows test the extension alone. Extensions with no
    // type of their own, such as gz, end in text/html, while bin gives application/octet-stream.
    // The range-for keeps the temporary vector alive for the whole loop.
    for (const auto& c : std::vector<Choice>{
             {"logo.txt", png, "image/png"},
             {"logo.svg", png, "image/svg+xml"},  // .svg is never sniffed
             {"page.js", "<!doctype html>", "text/html"},
             {"a.bin", "x", "application/octet-stream"},
             {"a.css", "x", "text/css"},
             {"a.less", "x", "text/css"},
             {"a.sass", "x", "text/css"},
             {"a.styl", "x", "text/css"},
             {"a.csv", "x", "text/csv"},
             {"a.html", "x", "text/html"},
             {"a.ico", "x", "image/vnd.microsoft.icon"},
             {"a.js", "x", "text/javascript"},
             {"a.mjs", "x", "text/javascript"},
             {"a.json", "x", "application/json"},
             {"a.jsonld", "x", "application/ld+json"},
             {"a.mp4", "x", "video/mp4"},
             {"a.rtf", "x", "application/rtf"},
             {"a.svg", "x", "image/svg+xml"},
             {"a.txt", "x", "text/plain"},
             {"a.JS", "x", "text/html"},  // case-sensitive
             {"a.wasm", "x", "text/html"},
             {"js", "x", "text/javascript"},  // no dot: the whole path is the extension
             {"dir.v2/README", "x", "text/html"},
             {"archive.tar.gz", "x", "text/html"},
         })
        EXPECT_EQ(choose_mime_type(c.path, bytes_of(c.bytes)), c.type) << c.path;
}

}  // namespace
}  // namespace quorvanta::assets
