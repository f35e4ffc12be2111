// Baseline and progressive JPEG through libjpeg, over bytes in memory. One-component files decode to
// 8-bit gray, the rest to red, green and blue (CMYK converted); the EXIF orientation is applied, the
// resolution comes from the JFIF density (dots per inch or per centimetre) and the texts from the
// comment segments. The picture is marked lossy. Encoding writes 8-bit gray or colour, a JFIF density
// only for a known resolution and one comment segment per text.
#ifndef ARCVANE_JPEG_H
#define ARCVANE_JPEG_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arcvane/image.hpp"
#include "codec_support.h"

namespace arcvane {

Status decode_jpeg(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);
Status encode_jpeg(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);

// Turns a decoded picture upright by an EXIF orientation (1 to 8; anything else leaves it alone).
void apply_exif_orientation(Image &image, int orientation);

} // namespace arcvane

#endif
