// Silicon Graphics image files (".rgb"), 8 bits per channel, verbatim or run-length. One or two
// channels decode to gray, three or four to red, green and blue (alpha is dropped); the encoder writes
// 8-bit gray or colour planes, uncompressed.
#ifndef ARCVANE_SGI_H
#define ARCVANE_SGI_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arcvane/image.hpp"

namespace arcvane {

// The header's image name field: the C interface's writer stores the output file's name there.
inline constexpr size_t kSgiNameOffset = 24;
inline constexpr size_t kSgiNameBytes = 80;

// Rows are stored bottom first: a file cut short keeps its lower rows, with a damage warning.
Status decode_sgi(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);
Status encode_sgi(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);

} // namespace arcvane

#endif
