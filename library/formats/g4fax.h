// Group 4 facsimile coding (ITU-T T.6, "MMR"; the same coding as ANSI/EIA-538-1988).
//
// The packed raster that both directions exchange is bilevel: every row starts on a byte boundary and
// takes g4_row_bytes(width) bytes, the leftmost pixel in the most significant bit, bit 1 = black,
// bit 0 = white. Padding bits after the last pixel of a row are not part of the image: the encoder
// ignores them and the decoder leaves them 0.
#ifndef ARCVANE_G4FAX_H
#define ARCVANE_G4FAX_H

#include <cstddef>
#include <cstdint>

namespace arcvane {

enum class G4Status {
    Ok,           // every row coded or decoded
    Truncated,    // decoding: the data ended or went wrong before the last row; the rows before it stand
    OutputFull,   // encoding: the stream would not fit the output capacity; nothing past it was written
    BadArguments, // a width or height below 1, or a raster smaller than the image needs
    NoMemory,
};

// Bytes of one packed row, ceil(width / 8); 0 for a width below 1.
inline size_t g4_row_bytes(int width) { return width > 0 ? (size_t(width) + 7) / 8 : 0; }

// Codes `height` rows of `raster` (`raster_bytes` long) as one T.6 stream closed by the
// end-of-facsimile-block code and zero bits up to the byte boundary. Writes at most `capacity` bytes
// to `output` and sets `*length` to the number written (0 unless the result is Ok).
G4Status g4_compress(const uint8_t *raster, size_t raster_bytes, int width, int height, uint8_t *output,
                     size_t capacity, size_t *length);

// Decodes a T.6 stream of a `width` x `height` image into `raster` (`capacity` bytes). Decoding stops
// after `height` rows whether or not an end-of-facsimile-block code follows; bytes after the image
// are ignored. When the stream ends early or holds something that is no valid code, the rows decoded
// before it are kept and the result is Truncated. `*rows` receives the number of whole rows written;
// rows after them are not touched.
G4Status g4_decompress(const uint8_t *data, size_t length, int width, int height, uint8_t *raster,
                       size_t capacity, int *rows);

// An upper bound of the stream size of any `width` x `height` image (0 when it overflows).
size_t g4_worst_case_bytes(int width, int height);

} // namespace arcvane

#endif
