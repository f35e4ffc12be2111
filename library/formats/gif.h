// GIF reading through giflib: the first picture of a file as an 8-bit palette raster (packed to 1
// or 4 bits when its palette is that small), placed on the file's logical screen.
#ifndef ARCVANE_GIF_H
#define ARCVANE_GIF_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Decodes a whole GIF file held in memory into `image` (initialised by the caller); error code.
int decode_gif(const uint8_t *data, size_t size, raster_image *image);
// Reads a GIF file by its UTF-8 name; error code.
int read_gif(const char *file_name, raster_image *image);

#endif
