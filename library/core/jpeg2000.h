// JPEG 2000 in memory, both as JP2 files (format name "jp2") and as bare code streams ("jpc").
#ifndef ARCVANE_JPEG2000_H
#define ARCVANE_JPEG2000_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decodes gray or RGB pictures of unsigned, full-size components into a planar RGB block that
// replaces *slot's previous one. Samples of other precisions are scaled to 8 bits. 0 on success;
// -1 for any failure (undecodable data, YCbCr or other colour spaces, sub-sampled, offset or signed
// components, more than the decoder's memory cap), with the slot and sizes then left alone.
// OpenJPEG's first warning or error goes to `messages` when given, else to stderr (as the C interface
// has it).
int read_jpeg2000(const uint8_t *data, size_t size, unsigned char **slot, int *width, int *height,
                  const char *format, std::string *messages = nullptr);

// Encodes a planar RGB picture at jpeg2000_rate(). *block receives a new malloc block of *length bytes.
// 0 on success; -1 when nothing could be encoded (nothing returned); -2 when the encoder failed, in
// which case the block holds whatever was produced and still belongs to the caller.
int write_jpeg2000(const unsigned char *planes, int width, int height, unsigned char **block, size_t *length,
                   const char *format);

// The same for interleaved pixels of 1 (gray) or 3 (red, green, blue) components at `rate` (1:
// lossless), OpenJPEG's messages going to `messages`, with `comment` as the code stream's one comment
// (empty: an empty one).
int write_jpeg2000_components(const unsigned char *pixels, int components, int width, int height, double rate,
                              unsigned char **block, size_t *length, const char *format, std::string *messages,
                              const std::string &comment);
// The text comments of a code stream's main header (of a JP2 file's code stream box), in order.
std::vector<std::string> jpeg2000_comments(const uint8_t *data, size_t size);

// The capture (or else display) resolution a JP2 file's header box states, in whole pixels per inch;
// 0 when it states none.
int jp2_resolution(const uint8_t *data, size_t size);
// Adds a capture resolution box of `ppi` to a JP2 file's header box; false when the file has none.
bool jp2_add_resolution(std::vector<uint8_t> &file, int ppi);

// The fraction of the uncompressed size the encoder aims at: 1 (lossless) for up to 2500 pixels,
// a little over 0.44 above that.
double jpeg2000_rate(int width, int height);

#endif
