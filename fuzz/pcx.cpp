// Arbitrary bytes through the PCX decoder, bounded like the other image codec targets.
#include "formats/pcx.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_image_decoder(arcvane::decode_pcx, data, size);
}
