// Windows icons and cursors, read by hand: the largest picture of the file, stored as a bitmap or as
// an embedded PNG. Transparency is dropped.
#ifndef ARCVANE_ICO_H
#define ARCVANE_ICO_H

#include <cstdint>
#include <span>
#include <string>

#include "arcvane/image.hpp"
#include "codec_support.h"

namespace arcvane {

Status decode_ico(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);

} // namespace arcvane

#endif
