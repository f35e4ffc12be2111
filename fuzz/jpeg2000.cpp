// Arbitrary bytes through the JPEG 2000 decoders, as a JP2 file and as a code stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "formats/jpeg2000.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    arcvane::DecodeOptions options;
    options.max_pixels = kFuzzExpandPixels;
    for (auto decode : {arcvane::decode_jp2, arcvane::decode_jpc}) {
        arcvane::Image image;
        const arcvane::Status status = decode(bytes, options, image);
        if (!status && status.message.empty())
            std::abort(); // a failure says what
    }
    (void)arcvane::jp2_resolution(bytes);
    return 0;
}
