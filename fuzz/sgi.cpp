// Arbitrary bytes through the SGI image decoder.
#include "formats/sgi.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_reader(decode_sgi, data, size);
}
