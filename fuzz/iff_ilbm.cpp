// Arbitrary bytes through the IFF ILBM reader.
#include "formats/iff_ilbm.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_image_decoder(arcvane::decode_iff_ilbm, data, size);
}
