// The library's raster record: every format reader delivers into one, and the Targa and SGI writers
// take theirs from one. Rows are stored bottom row first.
#ifndef ARCVANE_RASTER_IMAGE_H
#define ARCVANE_RASTER_IMAGE_H

#include <cstdint>

struct raster_image {
    uint32_t width;
    uint32_t height;
    uint8_t bits_per_pixel;     // 1, 4, 8 (indexed) or 16, 24, 32 (direct colour)
    uint8_t *pixels;            // height rows of row_bytes bytes, bottom row first
    uint16_t palette_count;
    uint8_t palette_entry_size; // 3 or 4 (blue, green, red[, unused]); 0 without a palette
    uint8_t *palette;
    uint32_t row_bytes;
    int32_t rows_padded;        // nonzero: rows padded to 4 bytes; positive: 4-byte palette entries
    int16_t transparent_index;  // negative: none
};

// Clears every field (releases nothing) and returns the record.
raster_image *raster_image_init(raster_image *image);
// Releases pixels and palette and leaves the record as raster_image_init does.
void raster_image_free(raster_image *image);
// Allocates zeroed storage for the described size; returns an error code.
int raster_image_alloc(raster_image *image);

namespace arcvane {
// The fixed message of a library error code (IMG_ERR_...).
const char *error_message(int code);
} // namespace arcvane

#endif
