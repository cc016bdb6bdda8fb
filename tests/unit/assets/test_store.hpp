/*
 * Builds a real AssetStore from literal text: each file is Brotli-compressed, ready-made streams
 * are laid over the results, and the store is created from the key and stream pairs. Because the
 * store's entries point into memory held by TestStore, the streams are completed first and the
 * store is made last.
 */
#pragma once
// A small AssetStore made in the test from literal files.
#include "assets/asset_store.hpp"

#include <brotli/encode.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quorvanta::assets::testing {

inline std::vector<std::uint8_t> compress(const std::string& bytes) {
    // The buffer is allocated at the encoder's worst case plus some slack. size goes in as the
    // capacity and comes back as the bytes written, which the resize trims to.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data());
    out.resize(size);
    return out;
}

using Files = std::map<std::string, std::string>;

// Owns the keys and streams the store's entries point into.
class TestStore {
public:
    // Files by key; streams given raw (already "compressed") go in as they are.
    explicit TestStore(const std::map<std::string, std::string>& files,
                       const std::map<std::string, std::vector<std::uint8_t>>& raw_streams = {},
                       std::vector<std::string> global_hashes = {},
                       std::map<std::string, std::vector<std::string>> inline_hashes = {}) {
        for (const auto& [key, bytes] : files) streams_.emplace(key, compress(bytes));
        // A raw stream replaces a compressed file with the same key; emplace would keep the
        // earlier one.
        for (const auto& [key, stream] : raw_streams) streams_.insert_or_assign(key, stream);
        // Entries are gathered only after both loops, since replacing a stream could free the
        // buffer an entry points at.
        std::vector<PackedAsset> entries;
        for (const auto& [key, stream] : streams_) entries.push_back({key, stream});
        store_ = std::make_shared<const AssetStore>(std::move(entries), std::move(global_hashes),
                                                    std::move(inline_hashes));
    }
    // A copy would share a store that still points into the source's streams_.
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    const AssetStore& operator*() const { return *store_; }
    const AssetStore* operator->() const { return store_.get(); }
    // The pointer keeps the store alive but not the streams, so the TestStore must outlive its
    // use.
    std::shared_ptr<const AssetStore> shared() const { return store_; }

private:
    std::map<std::string, std::vector<std::uint8_t>> streams_;  // node-based: addresses stay put
    std::shared_ptr<const AssetStore> store_;
};

inline std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace quorvanta::assets::testing
