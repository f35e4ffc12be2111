// The format registry's rows, each defined in its format's own file, and what those files share to
// turn their codecs into a row's functions.
#ifndef ARCVANE_FORMAT_ROWS_H
#define ARCVANE_FORMAT_ROWS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcvane/image.hpp"

namespace arcvane {

namespace format_rows {
extern const Format wsq, jp2, jpc, png, jpg, bmp, tif, ico, pbm, pgm, ppm, pnm, tga, rgb, gif, psd, iff, cel, pcx,
    type8, type8_g4;
} // namespace format_rows

// Whether `bytes` hold `magic` at `at`.
bool starts_with(std::span<const uint8_t> bytes, std::string_view magic, size_t at = 0);

// The pixels an encoder of a format without its own choice writes: gray for gray-only formats (and
// for gray images where gray is kept), else red, green and blue; the image's metadata with them.
Image pixels_to_write(const Image &image, const EncodeOptions &options, bool gray_only);

} // namespace arcvane

#endif
