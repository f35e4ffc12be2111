// Arbitrary bytes through the PBM, PGM and PPM readers (each checks its own magic).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "core/pnm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (auto reader : {read_pbm, read_pgm, read_ppm}) {
        unsigned char *planes = nullptr;
        int width = 0, height = 0;
        reader(data, size, &planes, &width, &height);
        std::free(planes);
    }
    return 0;
}
