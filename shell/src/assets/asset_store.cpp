/*
 * Keeps compressed files in a vector sorted by key and unpacks them on request. The constructor
 * sets up the order that the lookup and both listings rely on, and no method changes the entries
 * afterwards. A failed decode comes back as an absent value, which callers of get() cannot tell
 * from a missing key.
 */
#include "assets/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace quorvanta::assets {

AssetStore::AssetStore(std::vector<PackedAsset> entries, std::vector<std::string> global_script_hashes,
                       std::map<std::string, std::vector<std::string>> inline_script_hashes)
    : entries_(std::move(entries)),
      global_script_hashes_(std::move(global_script_hashes)),
      inline_script_hashes_(std::make_move_iterator(inline_script_hashes.begin()),
                            std::make_move_iterator(inline_script_hashes.end())) {
    // get() runs a binary search over this order, so it would miss keys if the entries were left
    // unsorted.
    std::ranges::sort(entries_, {}, &PackedAsset::key);
}

std::optional<Bytes> AssetStore::get(std::string_view key) const {
    auto it = std::ranges::lower_bound(entries_, key, {}, &PackedAsset::key);
    // lower_bound gives the first key not less than the wanted one, which may be a different key.
    if (it == entries_.end() || it->key != key) return std::nullopt;
    return brotli_decode(it->brotli);
}

void AssetStore::for_each(const std::function<void(std::string_view, const Bytes&)>& visit) const {
    for (const auto& entry : entries_)
        if (auto bytes = brotli_decode(entry.brotli)) visit(entry.key, *bytes);
}

std::vector<std::string> AssetStore::csp_hashes(std::string_view html_key) const {
    std::vector<std::string> hashes = global_script_hashes_;
    // The map's std::less<> comparator lets a string_view be looked up without building a string.
    if (auto it = inline_script_hashes_.find(html_key); it != inline_script_hashes_.end())
        hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    return hashes;
}

std::vector<std::string_view> AssetStore::keys() const {
    // The views refer to the same key text as the entries; no characters are copied.
    std::vector<std::string_view> out;
    out.reserve(entries_.size());
    for (const auto& entry : entries_) out.push_back(entry.key);
    return out;
}

std::optional<Bytes> brotli_decode(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    // Start at the compressed size and double: text rarely compresses more
    // than a few times, so this settles in a couple of rounds.
    Bytes out(std::max<std::size_t>(stream.size(), 64));
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t written = 0;
    for (;;) {
        std::size_t available_out = out.size() - written;
        // Recomputed each round, because the resize below may move the buffer.
        std::uint8_t* next_out = out.data() + written;
        auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out,
                                                    nullptr);
        written = out.size() - available_out;
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // The stream ended before the input did, so stray bytes follow it.
                if (available_in != 0) return std::nullopt;
                out.resize(written);
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The decoder state and next_in carry over, so decoding resumes where it stopped.
                // A 100-byte stream holding 350 bytes uses buffers of 100, 200 and 400, then is
                // cut to 350.
                out.resize(out.size() * 2);
                break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace quorvanta::assets
