// Arbitrary bytes through the SGI image decoder, bounded like the other image codec targets.
#include "formats/sgi.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_image_decoder(arcvane::decode_sgi, data, size);
}
