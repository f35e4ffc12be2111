// TIFF through libtiff, over bytes in memory. The first page is decoded: gray photometrics (any depth,
// bilevel as 0 and 255, alpha dropped) to 8-bit gray, everything libtiff can render to red, green and
// blue. The resolution comes from XResolution with an inch or centimetre unit, the texts from
// ImageDescription. Encoding writes one uncompressed page of 8-bit gray or colour, the resolution only
// when known and the texts as the description.
#ifndef ARCVANE_TIFF_H
#define ARCVANE_TIFF_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "codec_support.h"

namespace arcvane {

Status decode_tiff(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);
Status encode_tiff(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);

} // namespace arcvane

#endif
