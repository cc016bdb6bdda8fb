#pragma once
// Reads a compiled Windows resource file (.res) far enough to check what the
// generator asked for: resource ids, languages, data, and version-info trees.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::testing {

struct ResEntry {
    std::uint16_t type = 0;  // numeric types only; named ones are skipped
    std::uint16_t id = 0;
    std::uint16_t language = 0;
    std::string data;
};

// Absent when the file is not a well-formed .res.
std::optional<std::vector<ResEntry>> read_res(std::string_view bytes);

// One node of a VS_VERSIONINFO tree.
struct VersionNode {
    std::string key;     // ASCII form of the UTF-16 key
    bool text = false;   // wType 1: the value is UTF-16 text
    std::string value;   // raw bytes, or ASCII text without the terminator
    std::vector<VersionNode> children;
    const VersionNode* child(std::string_view key) const;
};

std::optional<VersionNode> read_version_info(std::string_view bytes);

std::uint32_t le32(std::string_view b, std::size_t at);
std::uint16_t le16(std::string_view b, std::size_t at);

}  // namespace quorvanta::testing
