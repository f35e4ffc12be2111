// Internal pieces of the read entry that other parts of the library share.
#ifndef ARCVANE_READ_IMAGE_H
#define ARCVANE_READ_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "../core/raster_image.h"

// Dispatch to the raster format readers by the name's extension; returns the reader's error code.
int read_image_record(const char *file_name, raster_image *image);

namespace arcvane {

// Copies a gray raster into all three planes of a new planar RGB block in the given read slot.
// Returns the block, or nullptr when it cannot be allocated.
enum class ReadSlot;
unsigned char *gray_to_planar_slot(ReadSlot slot, const uint8_t *gray, int width, int height);
// An image (gray or red, green, blue) as a planar RGB block in the given read slot; nullptr when it
// cannot be allocated.
struct Image;
unsigned char *image_to_planar_slot(const Image &image, ReadSlot slot);

// Turns a 24- or 32-bit record (bottom row first, blue-green-red pixels) into a planar RGB block in the
// given read slot, rows top first; a 32-bit record's fourth byte is dropped. nullptr (with the last
// error set) for other depths or when the block cannot be allocated.
unsigned char *record_to_planar_slot(const raster_image &record, ReadSlot slot);

} // namespace arcvane

#endif
