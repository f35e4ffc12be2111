// Autodesk Animator files over bytes in memory: single cel pictures and the first frame of FLI / FLC
// animations, told apart by their first bytes, with the palette expanded to red, green and blue
// (8-bit gray when every pixel is gray). A file cut short inside the picture gives the rows before
// the cut, and one cut inside a frame's colours the colours before it, with a damage warning.
#ifndef ARCVANE_CEL_FLIC_H
#define ARCVANE_CEL_FLIC_H

#include <cstdint>
#include <span>

#include "arcvane/image.hpp"

namespace arcvane {

Status decode_cel_flic(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);

} // namespace arcvane

#endif
