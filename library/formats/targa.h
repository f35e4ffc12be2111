// Truevision Targa: reader into a raster record and a 24-bit writer.
#ifndef ARCVANE_TARGA_H
#define ARCVANE_TARGA_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Decodes a whole Targa file held in memory into `image` (initialised by the caller, whose
// rows_padded is kept). Returns an error code (0 = success); on failure the image is left empty.
int decode_tga(const uint8_t *data, size_t size, raster_image *image);

// File entries by UTF-8 name; error code.
int read_tga(const char *file_name, raster_image *image);
// Writes a 24-bit image as an uncompressed, top-row-first Targa file.
int write_tga(const char *file_name, const raster_image *image);

#endif
