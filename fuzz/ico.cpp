// Arbitrary bytes through the icon decoder.
#include "formats/ico.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_image_decoder(arcvane::decode_ico, data, size);
}
