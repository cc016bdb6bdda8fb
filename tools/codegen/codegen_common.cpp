/*
 * Reads and writes files and renders C++ source fragments for the build-time generator. Writing
 * first goes through the reader, so that a file whose content would not change stays untouched.
 * File problems come back as plain text, and the literal helpers return finished source text.
 */
#include "codegen_common.hpp"

#include <fmt/format.h>

#include <fstream>
#include <sstream>

namespace quorvanta::codegen {

std::string GenError::to_string() const {
    if (key.empty()) return fmt::format("{}: {}", file, problem);
    return fmt::format("{}: {}: {}", file, key, problem);
}

std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot be read");
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::unexpected("cannot be read");
    return out.str();
}

std::expected<void, std::string> write_if_changed(const std::filesystem::path& path, const std::string& content) {
    // An absent or unreadable old file gives no value here and leads on to the write.
    if (auto old = read_file(path); old && *old == content) return {};
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes, so a failed last write shows in the stream state tested next.
    out.close();
    if (!out) return std::unexpected(fmt::format("cannot write {}", path.string()));
    return {};
}

std::string cpp_string_literal(std::string_view text) {
    // Octal escapes for everything outside printable ASCII keep the literal exact.
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '?') {
            out += "\\?";  // no trigraphs
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            // Three digits end the escape: a newline before "1" becomes \0121, where an unpadded
            // \121 would be another character.
            out += fmt::format("\\{:03o}", c);
        }
    }
    out += '"';
    return out;
}

std::string cpp_byte_array(std::string_view name, const std::vector<unsigned char>& bytes) {
    // C++ has no zero-length arrays, so empty input yields one 0 byte.
    std::string out = fmt::format("static constexpr unsigned char {}[{}] = {{", name, bytes.empty() ? 1 : bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out += "\n    ";
        out += fmt::format("{},", bytes[i]);
    }
    if (bytes.empty()) out += "0";
    out += "\n};\n";
    return out;
}

}  // namespace quorvanta::codegen
