// ZSoft PCX reading: one plane of 1, 4 or 8 bits with its palette, one to four planes of 1 bit
// (16-colour EGA files), and three planes of 8 bits as 24-bit colour.
#ifndef ARCVANE_PCX_H
#define ARCVANE_PCX_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Decodes a whole PCX file held in memory into `image` (initialised by the caller); error code.
int decode_pcx(const uint8_t *data, size_t size, raster_image *image);
// Reads a PCX file by its UTF-8 name; error code.
int read_pcx(const char *file_name, raster_image *image);

#endif
