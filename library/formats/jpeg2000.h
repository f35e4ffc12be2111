// JPEG 2000 through OpenJPEG, over bytes in memory: JP2 files (format "jp2") and bare code streams
// ("jpc"). Gray pictures decode to 8-bit gray, three-component ones to red, green and blue (gray when
// every pixel is); samples of other precisions are scaled to 8 bits. YCbCr and other colour spaces,
// sub-sampled, offset or signed components are refused. OpenJPEG's error is the failure's message;
// its warnings on a picture it decoded become notes, and a code stream that ends before its end marker
// still gives what its tiles hold, with a damage warning. Texts travel in the code stream's comment,
// the resolution in a JP2 file's capture resolution box.
#ifndef ARCVANE_JPEG2000_H
#define ARCVANE_JPEG2000_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "arcvane/image.hpp"

namespace arcvane {

Status decode_jp2(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);
Status decode_jpc(std::span<const uint8_t> bytes, const DecodeOptions &options, Image &image);

// Encodes 8-bit gray (a gray image where gray is kept) or red, green and blue at
// EncodeOptions::jpeg2000_rate (unset: jpeg2000_rate()), with the texts as the one comment (without
// texts an empty one; EncodeOptions::comment alone gives exactly that comment). A failure of the
// encoding itself, after OpenJPEG was set up, has the code io.
Status encode_jp2(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);
Status encode_jpc(const Image &image, const EncodeOptions &options, std::vector<uint8_t> &bytes);

// The fraction of the uncompressed size the encoder aims at when the caller names none: 1 (lossless)
// for up to 2500 pixels, a little over 0.44 above that.
double jpeg2000_rate(int width, int height);

// The comment OpenJPEG writes when it is given none, which files of the C interface carry.
std::string openjpeg_own_comment();

// The capture (or else display) resolution a JP2 file's header box states, in whole pixels per inch.
std::optional<int> jp2_resolution(std::span<const uint8_t> bytes);
// Adds a capture resolution box of `ppi` to a JP2 file's header box; false when the file has none.
bool jp2_add_resolution(std::vector<uint8_t> &file, int ppi);

} // namespace arcvane

#endif
