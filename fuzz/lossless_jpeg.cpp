// Arbitrary bytes through the lossless JPEG decoder.
#include <cstdint>
#include <cstdlib>

#include "nist/lossless_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    arcvane::nist::LosslessJpegImage image;
    const arcvane::Status status = arcvane::nist::decode_lossless_jpeg(data, size, image, 1u << 20);
    if (status) {
        if (image.samples.size() != size_t(image.width) * size_t(image.height) * size_t(image.components))
            std::abort();
        for (uint16_t s : image.samples)
            if (s >> image.precision)
                std::abort();
    } else if (status.message.empty() || status.offset.value_or(0) > size) {
        std::abort();
    }
    return 0;
}
