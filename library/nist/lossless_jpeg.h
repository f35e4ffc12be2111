// Lossless JPEG (ITU T.81 process 14: Huffman-coded prediction differences, SOF3). No Debian
// library decodes it, and fingerprint transactions carry it ("JPEGL").
#ifndef ARCVANE_NIST_LOSSLESS_JPEG_H
#define ARCVANE_NIST_LOSSLESS_JPEG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arcvane/status.hpp"

namespace arcvane::nist {

struct LosslessJpegImage {
    int width = 0, height = 0, components = 0;
    int precision = 0;              // bits per sample, 2..16
    std::vector<uint16_t> samples;  // interleaved, rows top first
};

// Decodes a whole stream (SOI ... EOI). Components must not be sub-sampled. A failure, told at its
// byte of the stream, when the stream is not lossless JPEG, is damaged, or asks for more than
// `max_samples`.
Status decode_lossless_jpeg(const uint8_t *data, size_t size, LosslessJpegImage &image,
                            uint64_t max_samples = uint64_t(1) << 28);

} // namespace arcvane::nist

#endif
