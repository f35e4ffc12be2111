// GIF through giflib, over bytes in memory: the first picture of a file placed on its logical screen
// (the rest of the screen in the background colour), its palette expanded to red, green and blue, or
// to 8-bit gray when every pixel is gray. Transparency and later pictures are dropped. A file cut
// short (or whose data goes wrong) after the picture's first line gives the lines before the cut,
// each in its place also when the picture is interlaced, with a damage warning. giflib takes the
// picture data a block (up to 255 bytes) at a time: a cut loses the lines of the block it falls in.
#ifndef ARCVANE_GIF_H
#define ARCVANE_GIF_H

#include <cstdint>
#include <span>

#include "arcvane/image.hpp"

namespace arcvane {

Status decode_gif(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);

} // namespace arcvane

#endif
