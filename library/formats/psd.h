// Adobe Photoshop reading: the merged image of grayscale, duotone, indexed-colour and RGB files of
// 8 bits per channel, raw or PackBits-compressed. Gray and duotone files decode to 8-bit gray (the
// first channel), indexed ones through their colour table, RGB ones to red, green and blue (gray when
// every pixel is gray); alpha and spot channels are dropped.
#ifndef ARCVANE_PSD_H
#define ARCVANE_PSD_H

#include <cstdint>
#include <span>

#include "arcvane/image.hpp"

namespace arcvane {

// The channels are stored one after another, each top row first: a file cut short keeps what it holds
// (the later channels of the rows past the cut stay 0), with a damage warning naming the rows that
// every shown channel holds.
Status decode_psd(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);

} // namespace arcvane

#endif
