// Silicon Graphics image files (".rgb"): reader into a raster record and a verbatim writer.
#ifndef ARCVANE_SGI_H
#define ARCVANE_SGI_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Decodes a whole SGI file held in memory into `image` (initialised by the caller). Returns an error
// code (0 = success); on failure the image is left empty.
int decode_sgi(const uint8_t *data, size_t size, raster_image *image);

// File entries by UTF-8 name; error code.
int read_sgi_rgb(const char *file_name, raster_image *image);
// Writes a 24-bit (three channels) or 32-bit (four channels) image, uncompressed.
int write_sgi_rgb(const char *file_name, const raster_image *image);

#endif
