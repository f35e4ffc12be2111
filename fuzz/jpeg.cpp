// Arbitrary bytes through the JPEG decoder.
#include "formats/jpeg.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_image_decoder(arcvane::decode_jpeg, data, size);
}
