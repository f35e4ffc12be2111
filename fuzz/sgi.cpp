// Arbitrary bytes through the SGI image decoder.
#include <cstddef>
#include <cstdint>

#include "core/raster_image.h"
#include "formats/sgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    raster_image image;
    raster_image_init(&image);
    image.rows_padded = 1;
    decode_sgi(data, size, &image);
    raster_image_free(&image);
    return 0;
}
