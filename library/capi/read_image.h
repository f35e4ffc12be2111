// Internal pieces of the read entry that other parts of the library share.
#ifndef ARCVANE_READ_IMAGE_H
#define ARCVANE_READ_IMAGE_H

#include <cstddef>
#include <cstdint>

namespace arcvane {

// Copies a gray raster into all three planes of a new planar RGB block in the given read slot.
// Returns the block, or nullptr when it cannot be allocated.
enum class ReadSlot;
unsigned char *gray_to_planar_slot(ReadSlot slot, const uint8_t *gray, int width, int height);
// An image (gray or red, green, blue) as a planar RGB block in the given read slot; nullptr when it
// cannot be allocated.
struct Image;
unsigned char *image_to_planar_slot(const Image &image, ReadSlot slot);

} // namespace arcvane

#endif
