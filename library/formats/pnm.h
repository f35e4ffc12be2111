// The binary members of the portable any-map family: PBM (P4), PGM (P5) and PPM (P6), over bytes in
// memory. Bit maps and gray maps decode to 8-bit gray, pixel maps to red, green and blue (gray when
// every pixel is); samples of any maximum value are scaled to 8 bits. A file whose data end early gives
// the rows it holds, the rest 0, with a damage warning.
//
// The formats have no resolution field. The library writes a known resolution as the comment line
// "# ppi N" right after the magic, and reads one back from a header comment whose text is exactly
// "ppi" and a positive whole number; other readers pass over it as they pass over every comment.
#ifndef ARCVANE_PNM_H
#define ARCVANE_PNM_H

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arcvane/image.hpp"

namespace arcvane {

Status decode_pbm(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);
Status decode_pgm(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);
Status decode_ppm(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);

// The writers: the magic line, the "# ppi" line when the resolution is known, the library's creator
// comment, then the sizes. PBM and PGM write the gray of a colour picture (the mean of red, green and
// blue); in PBM a pixel is black when that gray is below 128.
Status encode_pbm(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);
Status encode_pgm(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);
Status encode_ppm(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);

// The resolution the "# ppi" comment of an any-map header (of any kind, P1 to P6) states.
std::optional<int> pnm_resolution(std::span<const uint8_t> bytes);

} // namespace arcvane

#endif
