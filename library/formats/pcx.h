// ZSoft PCX reading: one plane of 1, 4 or 8 bits with its palette, one to four planes of 1 bit
// (16-colour EGA files), and three planes of 8 bits as 24-bit colour. Palettes are expanded to
// 8-bit red, green and blue (gray when every pixel is gray).
#ifndef ARCVANE_PCX_H
#define ARCVANE_PCX_H

#include <cstdint>
#include <span>

#include "arcvane/image.hpp"

namespace arcvane {

// Rows are stored top first: a file cut short keeps its upper rows, with a damage warning (an 8-bit
// file whose palette at the end is cut off is refused: its colours are lost).
Status decode_pcx(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);

} // namespace arcvane

#endif
