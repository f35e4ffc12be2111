// Arbitrary bytes through the JPEG 2000 reader, as a JP2 file and as a code stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "core/jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const char *format : {"jp2", "jpc"}) {
        unsigned char *planes = nullptr;
        int width = 0, height = 0;
        read_jpeg2000(data, size, &planes, &width, &height, format);
        std::free(planes);
    }
    return 0;
}
