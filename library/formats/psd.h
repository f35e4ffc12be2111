// Adobe Photoshop reading: the merged image of grayscale, duotone, indexed-colour and RGB files of
// 8 bits per channel, raw or PackBits-compressed.
#ifndef ARCVANE_PSD_H
#define ARCVANE_PSD_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Decodes a whole PSD file held in memory into `image` (initialised by the caller); error code.
int decode_psd(const uint8_t *data, size_t size, raster_image *image);
// Reads a PSD file by its UTF-8 name; error code.
int read_psd(const char *file_name, raster_image *image);

#endif
