// The image decoders on any bytes a page may send to from_bytes: PNG, JPEG
// and ICO, told apart by their first bytes. Whatever comes out is a whole
// image within the bounds; whatever fails says why.
#include "harness/fuzz_support.hpp"
#include "imaging/image_bounds.hpp"
#include "imaging/image_decoder.hpp"

using namespace quorvanta;

namespace {
// Every path of the decoders at a sixteenth of the program's bound: decodes of
// a quarter gigabyte one after another would outgrow the fuzzer's memory
// limit under AddressSanitizer, which keeps what is freed for a while.
constexpr imaging::DecodeLimits limits{imaging::max_pixel_bytes / 16};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pixels = imaging::decode_image({data, size}, limits);
    if (!pixels) {
        fuzz::check(!pixels.error().empty(), "a failure has a reason");
        return 0;
    }
    fuzz::check(pixels->width > 0 && pixels->height > 0, "a decoded image is not empty");
    fuzz::check(pixels->width <= imaging::max_side && pixels->height <= imaging::max_side, "within the side bound");
    fuzz::check(pixels->rgba.size() == std::size_t(pixels->width) * pixels->height * 4, "four bytes a pixel");
    fuzz::check(pixels->rgba.size() <= limits.max_pixel_bytes, "within the pixel bound");
    return 0;
}
