// Arbitrary bytes through the BMP decoder.
#include "formats/bmp.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_image_decoder(arcvane::decode_bmp, data, size);
}
