// Arbitrary bytes through the Targa decoder.
#include "formats/targa.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_reader(decode_tga, data, size);
}
