// Pixel and palette conversions: every reader's raster goes through expand_to_truecolor on its way
// to the read entry; the smaller helpers serve the readers themselves.
#ifndef ARCVANE_PIXEL_CONVERT_H
#define ARCVANE_PIXEL_CONVERT_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Brings an indexed image to 24 bits (32 with a transparent index) and a 16-bit one to 24 bits;
// deeper images are copied. Error code; on failure the destination is left empty.
int expand_to_truecolor(const raster_image *source, raster_image *destination);
int copy_image(const raster_image *source, raster_image *destination);
int convert_16_to_24(raster_image *image);
int pack_palette_image(raster_image *image);

// One index byte per pixel into a width x height buffer.
void unpack_1bit_indices(uint32_t width, uint32_t height, const uint8_t *source, size_t source_stride,
                         uint8_t *destination);
void unpack_4bit_indices(uint32_t width, uint32_t height, const uint8_t *source, size_t source_stride,
                         uint8_t *destination);

#endif
