// Arbitrary bytes through the PCX reader.
#include "formats/pcx.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_reader(decode_pcx, data, size);
}
