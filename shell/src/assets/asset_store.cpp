#include "assets/asset_store.hpp"

// Placeholder until the asset store lands.
namespace quorvanta::assets {

AssetStore::AssetStore(std::vector<PackedAsset> entries, std::vector<std::string> global_script_hashes,
                       std::map<std::string, std::vector<std::string>> inline_script_hashes)
    : entries_(std::move(entries)),
      global_script_hashes_(std::move(global_script_hashes)),
      inline_script_hashes_(std::move(inline_script_hashes)) {}

std::optional<Bytes> AssetStore::get(std::string_view) const { return std::nullopt; }
void AssetStore::for_each(const std::function<void(std::string_view, const Bytes&)>&) const {}
std::vector<std::string> AssetStore::csp_hashes(std::string_view) const { return global_script_hashes_; }

}  // namespace quorvanta::assets
