#pragma once
// Shared pieces of the build-time generator.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvanta::codegen {

// A build failure: which file, which key (may be empty), what is wrong.
struct GenError {
    std::string file;
    std::string key;
    std::string problem;
    std::string to_string() const;  // "file: key: problem"
};

template <class T>
using GenResult = std::expected<T, GenError>;

// Files the generator read; written as the depfile so the build reruns it
// when, and only when, one of them changes.
struct Inputs {
    std::vector<std::filesystem::path> files;
    void add(const std::filesystem::path& p) { files.push_back(std::filesystem::absolute(p)); }
};

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);
// Writes only when the content differs, so unchanged output does not recompile.
std::expected<void, std::string> write_if_changed(const std::filesystem::path& path, const std::string& content);
// C++ literal helpers for generated sources.
std::string cpp_string_literal(std::string_view text);
std::string cpp_byte_array(std::string_view name, const std::vector<unsigned char>& bytes);

}  // namespace quorvanta::codegen
