// Arbitrary bytes through the Targa decoder, bounded like the other image codec targets.
#include <cstdlib>

#include "formats/targa.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_image_decoder(
        [](std::span<const uint8_t> bytes, arcvane::Image &image, uint64_t max_pixels) {
            arcvane::Status status = arcvane::decode_tga(bytes, {.max_pixels = max_pixels}, image);
            if (status && image.pixels.size() != image.row_bytes() * size_t(image.height))
                std::abort(); // a decoded picture holds exactly its pixels
            return status;
        },
        data, size);
}
