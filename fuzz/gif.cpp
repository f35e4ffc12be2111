// Arbitrary bytes through the GIF reader.
#include "formats/gif.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A GIF's logical screen is filled with its background colour whatever the data hold, so a
    // few bytes can rightly ask for gigabytes; such screens are left out here.
    if (size >= 10 && uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8) > (uint64_t(1) << 24))
        return 0;
    return fuzz_reader(decode_gif, data, size);
}
