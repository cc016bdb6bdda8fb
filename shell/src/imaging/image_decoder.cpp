/*
 * Picks a decoder by the first bytes and passes it the caller's limits. The encoded size is
 * checked before the signatures, so oversized input gets the size message even when its format is
 * unknown.
 */
#include "imaging/image_decoder.hpp"

#include "imaging/ico_decoder.hpp"
#include "imaging/image_bounds.hpp"
#include "imaging/jpeg_decoder.hpp"
#include "imaging/png_decoder.hpp"

namespace quorvanta::imaging {

std::expected<casement::Pixels, std::string> decode_image(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
    if (auto ok = check_encoded_size(bytes.size()); !ok) return std::unexpected(ok.error());
    if (looks_like_png(bytes)) return decode_png(bytes, limits);
    if (looks_like_jpeg(bytes)) return decode_jpeg(bytes, limits);
    if (looks_like_ico(bytes)) return decode_ico(bytes, limits);
    return std::unexpected(std::string(unsupported_format));
}

}  // namespace quorvanta::imaging
