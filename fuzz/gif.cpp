// Arbitrary bytes through the GIF reader.
#include "formats/gif.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A GIF's logical screen is filled with its background colour whatever the data hold, so a few
    // bytes can rightly ask for a large picture; the decode bound keeps it to a few megapixels.
    return fuzz_image_decoder(arcvane::decode_gif, data, size);
}
