// The shared body of the raster reader fuzz targets: decode into a record prepared as the read
// entry prepares it, and expand modest results the way the read entry does.
#ifndef ARCVANE_READER_FUZZ_SUPPORT_H
#define ARCVANE_READER_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

#include "core/raster_image.h"
#include "formats/pixel_convert.h"

// Pictures above this many pixels are decoded but not expanded, so one input cannot take gigabytes.
inline constexpr uint64_t kFuzzExpandPixels = uint64_t(1) << 22;

template <typename Decode> int fuzz_reader(Decode decode, const uint8_t *data, size_t size)
{
    raster_image image;
    raster_image_init(&image);
    image.rows_padded = 1;
    if (decode(data, size, &image) == 0 && uint64_t(image.width) * image.height <= kFuzzExpandPixels) {
        raster_image direct;
        raster_image_init(&direct);
        expand_to_truecolor(&image, &direct);
        raster_image_free(&direct);
    }
    raster_image_free(&image);
    return 0;
}

#endif
