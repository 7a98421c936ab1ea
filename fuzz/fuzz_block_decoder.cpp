// The client's block decoders on arbitrary image bytes. The first byte picks the decoder
// (even: PNG, odd: JPEG); the rest is the image stream as it would come off the wire.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "client/block_decoder.h"

namespace {

// Larger than any view the client shows, so that the size checks pass for real content.
constexpr int kFuzzMaxSide = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size - 1 > static_cast<size_t>(std::numeric_limits<int>::max())) return 0;
    const bool jpeg = (data[0] & 1) != 0;
    const int length = static_cast<int>(size - 1);
    lumivo::DecodedImage image;
    const bool ok = jpeg ? lumivo::DecodeJpeg(data + 1, length, image, kFuzzMaxSide, kFuzzMaxSide)
                         : lumivo::DecodePng(data + 1, length, image, kFuzzMaxSide, kFuzzMaxSide);
    // What a decoder accepts is always a complete picture within the bounds.
    if (ok && (image.width < 1 || image.height < 1 || image.width > kFuzzMaxSide ||
               image.height > kFuzzMaxSide ||
               image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)) {
        std::abort();
    }
    if (!ok && (!image.pixels.empty() || image.width != 0 || image.height != 0)) std::abort();
    return 0;
}
