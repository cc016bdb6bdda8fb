#pragma once
// The embedded web files: brotli streams keyed by "/path", decoded per request.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvanta::assets {

using Bytes = std::vector<std::uint8_t>;

struct PackedAsset {
    std::string_view key;                  // "/index.html"
    std::span<const std::uint8_t> brotli;  // a complete brotli stream
};

class AssetStore {
public:
    // Entries may come in any order; keys are expected to be unique.
    AssetStore(std::vector<PackedAsset> entries, std::vector<std::string> global_script_hashes,
               std::map<std::string, std::vector<std::string>> inline_script_hashes);

    // Decodes the stream anew on every call; absent when missing or undecodable.
    std::optional<Bytes> get(std::string_view key) const;
    // Visits every key in key order; an entry that fails to decode is skipped.
    void for_each(const std::function<void(std::string_view key, const Bytes& bytes)>& visit) const;
    // Global script hashes followed by the inline hashes of that HTML file.
    std::vector<std::string> csp_hashes(std::string_view html_key) const;

    // Keys in order, without decoding.
    std::vector<std::string_view> keys() const;

private:
    std::vector<PackedAsset> entries_;  // sorted by key
    std::vector<std::string> global_script_hashes_;
    std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes_;
};

// Decodes one complete brotli stream. Absent when the stream is damaged,
// truncated or followed by stray bytes.
std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace quorvanta::assets
