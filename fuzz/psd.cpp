// Arbitrary bytes through the Photoshop reader.
#include "formats/psd.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_reader(decode_psd, data, size);
}
