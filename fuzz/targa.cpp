// Arbitrary bytes through the Targa decoder.
#include <cstddef>
#include <cstdint>

#include "core/raster_image.h"
#include "formats/targa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    raster_image image;
    raster_image_init(&image);
    image.rows_padded = 1;
    decode_tga(data, size, &image);
    raster_image_free(&image);
    return 0;
}
