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
    AssetStore(std::vector<PackedAsset> entries, std::vector<std::string> global_script_hashes,
               std::map<std::string, std::vector<std::string>> inline_script_hashes);

    // Decodes the stream anew on every call; absent when missing or undecodable.
    std::optional<Bytes> get(std::string_view key) const;
    void for_each(const std::function<void(std::string_view key, const Bytes& bytes)>& visit) const;
    // Global script hashes followed by the inline hashes of that HTML file.
    std::vector<std::string> csp_hashes(std::string_view html_key) const;

private:
    std::vector<PackedAsset> entries_;  // sorted by key
    std::vector<std::string> global_script_hashes_;
    std::map<std::string, std::vector<std::string>> inline_script_hashes_;
};

}  // namespace quorvanta::assets
