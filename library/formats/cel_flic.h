// Autodesk Animator files: single cel pictures and the first frame of FLI / FLC animations, as an
// 8-bit palette raster.
#ifndef ARCVANE_CEL_FLIC_H
#define ARCVANE_CEL_FLIC_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Decodes a cel or an animation held in memory, chosen by its first bytes; error code.
int decode_cel_file(const uint8_t *data, size_t size, raster_image *image);
int decode_cel(const uint8_t *data, size_t size, raster_image *image);
int decode_flic(const uint8_t *data, size_t size, raster_image *image);
// Reads a ".cel" file by its UTF-8 name; error code.
int read_cel_file(const char *file_name, raster_image *image);

#endif
