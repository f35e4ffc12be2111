// IFF ILBM reading: run-length compressed pictures of 1 to 8 interleaved bit planes with a colour map,
// as an 8-bit palette raster.
#ifndef ARCVANE_IFF_ILBM_H
#define ARCVANE_IFF_ILBM_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Decodes a whole ILBM file held in memory into `image` (initialised by the caller); error code.
int decode_iff_ilbm(const uint8_t *data, size_t size, raster_image *image);
// Reads an ILBM file by its UTF-8 name; error code.
int read_iff_ilbm(const char *file_name, raster_image *image);

#endif
