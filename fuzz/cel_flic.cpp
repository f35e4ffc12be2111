// Arbitrary bytes through the Autodesk Animator cel and FLI / FLC reader.
#include "formats/cel_flic.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_image_decoder(arcvane::decode_cel_flic, data, size);
}
