// Amiga IFF ILBM over bytes in memory: pictures of 1 to 8 interleaved bit planes, ByteRun1-coded or
// stored as they are, with a colour map, expanded to red, green and blue (8-bit gray when every pixel
// is gray). A mask plane and a transparent colour are dropped. A file cut short inside the picture
// gives the rows before the cut with a damage warning.
#ifndef ARCVANE_IFF_ILBM_H
#define ARCVANE_IFF_ILBM_H

#include <cstdint>
#include <span>

#include "arcvane/image.hpp"

namespace arcvane {

Status decode_iff_ilbm(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);

} // namespace arcvane

#endif
