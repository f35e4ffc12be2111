// Truevision Targa: colour-mapped, gray and true-colour pictures of 8, 15, 16, 24 or 32 bits, raw or
// run-length. Colour maps and 5-bit channels are expanded to 8-bit red, green and blue (gray when
// every pixel is gray); alpha is dropped. The encoder writes 8-bit gray or 24-bit colour, top row
// first, uncompressed.
#ifndef ARCVANE_TARGA_H
#define ARCVANE_TARGA_H

#include <cstdint>
#include <span>
#include <vector>

#include "arcvane/image.hpp"

namespace arcvane {

// A file cut short keeps the rows it holds (the lower ones for the usual bottom-first files), with a
// damage warning.
Status decode_tga(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);
Status encode_tga(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);

} // namespace arcvane

#endif
